/*
 * Finds the default application from the file's content type, as GIO reports it, and starts it
 * with the file as its only argument. A file that cannot be queried, a type without a handler and
 * a failed start each end in an error.
 */
#include "shell/installer_launch.hpp"

#include <gio/gio.h>

namespace tidyloom::shell {

namespace {

// Frees the GError, so the caller must not touch it afterwards.
Error take_gerror(GError* error) {
    Error result = make_error(error != nullptr ? error->message : "unknown failure");
    if (error != nullptr) g_error_free(error);
    return result;
}

}  // namespace

Status launch_default_handler(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                        G_FILE_QUERY_INFO_NONE, nullptr, &error);
    if (info == nullptr) {
        g_object_unref(file);
        return take_gerror(error);
    }
    const char* type = g_file_info_get_content_type(info);
    GAppInfo* handler = type != nullptr ? g_app_info_get_default_for_type(type, FALSE) : nullptr;
    g_object_unref(info);
    if (handler == nullptr) {
        g_object_unref(file);
        return make_error("no application is associated with the installer");
    }
    // The list only borrows the file: g_list_free frees the nodes, and the file's own reference is
    // dropped below.
    GList* files = g_list_append(nullptr, file);
    const gboolean started = g_app_info_launch(handler, files, nullptr, &error);
    g_list_free(files);
    g_object_unref(handler);
    g_object_unref(file);
    if (!started) return take_gerror(error);
    // A handler started over D-Bus gets its message now: the program ends right after.
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) {
        // A missing bus or failed flush changes nothing in the result, as the handler has already
        // started.
        if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
    }
    return Status::success();
}

}  // namespace tidyloom::shell
