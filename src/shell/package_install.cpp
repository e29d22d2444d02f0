#include "shell/package_install.hpp"

#include <packagekit-glib2/packagekit.h>

namespace tidyloom::shell {

namespace {

using platform::PackageInstallEnd;
using platform::PackageInstallResult;

// PackageKit's own error codes reach the client offset by this much.
constexpr int kServiceErrorOffset = 0xff;

PackageInstallEnd end_of_service_error(PkErrorEnum code) {
    switch (code) {
        case PK_ERROR_ENUM_NOT_AUTHORIZED: return PackageInstallEnd::refused;
        case PK_ERROR_ENUM_TRANSACTION_CANCELLED: return PackageInstallEnd::cancelled;
        default: return PackageInstallEnd::failed;
    }
}

// The D-Bus errors of a name nobody owns or can start.
bool names_no_service(const char* remote_error) {
    for (const char* name : {"org.freedesktop.DBus.Error.ServiceUnknown",
                             "org.freedesktop.DBus.Error.NameHasNoOwner",
                             "org.freedesktop.DBus.Error.Spawn.ServiceNotFound",
                             "org.freedesktop.DBus.Error.Spawn.ExecFailed",
                             "org.freedesktop.DBus.Error.Spawn.ChildExited"}) {
        if (g_strcmp0(remote_error, name) == 0) return true;
    }
    return false;
}

PackageInstallEnd end_of_error(const GError* error) {
    // Whichever PackageKit object asked first (PkControl for the transaction id), a name
    // that nobody owns means no PackageKit.
    if (g_dbus_error_is_remote_error(error)) {
        gchar* remote = g_dbus_error_get_remote_error(error);
        const bool none = names_no_service(remote);
        g_free(remote);
        if (none) return PackageInstallEnd::unavailable;
    }
    if (error->domain == PK_CLIENT_ERROR) {
        if (error->code >= kServiceErrorOffset) {
            return end_of_service_error(static_cast<PkErrorEnum>(error->code - kServiceErrorOffset));
        }
        switch (error->code) {
            case PK_CLIENT_ERROR_CANNOT_START_DAEMON: return PackageInstallEnd::unavailable;
            case PK_CLIENT_ERROR_FAILED_AUTH: return PackageInstallEnd::refused;
            case PK_CLIENT_ERROR_DECLINED_INTERACTION: return PackageInstallEnd::cancelled;
            default: return PackageInstallEnd::failed;
        }
    }
    if (error->domain == G_DBUS_ERROR) {
        // No PackageKit on the bus, nor a way to start it.
        switch (error->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_UNKNOWN_METHOD:
            case G_DBUS_ERROR_UNKNOWN_OBJECT:
            case G_DBUS_ERROR_UNKNOWN_INTERFACE:
                return PackageInstallEnd::unavailable;
            case G_DBUS_ERROR_ACCESS_DENIED:
            case G_DBUS_ERROR_AUTH_FAILED:
                return PackageInstallEnd::refused;
            default:
                return PackageInstallEnd::failed;
        }
    }
    // No system bus to talk to at all.
    if (error->domain == G_IO_ERROR) {
        if (error->code == G_IO_ERROR_CANCELLED) return PackageInstallEnd::cancelled;
        return PackageInstallEnd::unavailable;
    }
    return PackageInstallEnd::failed;
}

// The message without GDBus's remote-error prefix ("GDBus.Error:org.….ServiceUnknown: ").
std::string plain_message(GError* error) {
    if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
    return error->message != nullptr ? error->message : "";
}

}  // namespace

PackageInstallResult install_with_packagekit(const std::string& path) {
    PkClient* client = pk_client_new();
    // A person is at the screen: the service may have polkit ask for the password.
    pk_client_set_interactive(client, TRUE);
    pk_client_set_background(client, FALSE);
    gchar* files[] = {const_cast<gchar*>(path.c_str()), nullptr};
    GError* error = nullptr;
    // Not "only trusted": the package comes from no signed repository, and its minisign
    // signature has been checked before it gets here.
    PkResults* results = pk_client_install_files(client, 0,
                                                 files, nullptr, nullptr, nullptr, &error);
    g_object_unref(client);
    if (results == nullptr) {
        const PackageInstallEnd end = end_of_error(error);
        std::string detail = plain_message(error);
        g_error_free(error);
        return {end, std::move(detail)};
    }

    PackageInstallResult result{PackageInstallEnd::installed, ""};
    const PkExitEnum exit = pk_results_get_exit_code(results);
    if (exit != PK_EXIT_ENUM_SUCCESS) {
        PkError* service_error = pk_results_get_error_code(results);
        if (service_error != nullptr) {
            result.end = end_of_service_error(pk_error_get_code(service_error));
            const gchar* details = pk_error_get_details(service_error);
            result.detail = details != nullptr ? details : "";
            g_object_unref(service_error);
        } else {
            result.end = exit == PK_EXIT_ENUM_CANCELLED || exit == PK_EXIT_ENUM_CANCELLED_PRIORITY
                             ? PackageInstallEnd::cancelled
                             : PackageInstallEnd::failed;
        }
        if (result.detail.empty()) result.detail = pk_exit_enum_to_string(exit);
    }
    g_object_unref(results);
    return result;
}

}  // namespace tidyloom::shell
