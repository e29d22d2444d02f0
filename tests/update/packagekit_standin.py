#!/usr/bin/python3
"""A stand-in for the PackageKit service, for the updater's tests.

Usage: packagekit_standin.py FOLDER

Owns org.freedesktop.PackageKit on the bus that DBUS_SYSTEM_BUS_ADDRESS names and answers
InstallFiles as FOLDER/answer says, read afresh for each transaction:
  install   the files are "installed": each path is copied to FOLDER/installed/
  fail      ErrorCode(local-install-failed, FOLDER/detail or a default) and Finished(failed)
  refuse    ErrorCode(not-authorized, "Failed to obtain authentication.") and Finished(failed)
  cancel    ErrorCode(transaction-cancelled, ...) and Finished(cancelled)
  hold      nothing until FOLDER/answer changes to one of the above
Every InstallFiles call is appended to FOLDER/calls as "flags path...". "ready" is written
to FOLDER/ready once the name is owned. A held transaction writes FOLDER/held once the
caller's bus connection has answered a ping sent after the InstallFiles reply: by then the
caller has read that reply.
"""

import os
import shutil
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

SERVICE = "org.freedesktop.PackageKit"
IFACE = "org.freedesktop.PackageKit"
TRANSACTION = "org.freedesktop.PackageKit.Transaction"
PROPS = "org.freedesktop.DBus.Properties"

EXIT_SUCCESS, EXIT_FAILED, EXIT_CANCELLED = 1, 2, 3
ERROR_CANCELLED, ERROR_LOCAL_INSTALL_FAILED, ERROR_NOT_AUTHORIZED = 17, 29, 48

folder = sys.argv[1]


def read(name, default=""):
    try:
        with open(os.path.join(folder, name)) as f:
            return f.read().strip()
    except OSError:
        return default


class Transaction(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.path = path
        self.files = []

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "Role": dbus.UInt32(0), "Status": dbus.UInt32(1), "LastPackage": "",
            "Uid": dbus.UInt32(os.getuid()), "Percentage": dbus.UInt32(101),
            "AllowCancel": True, "CallerActive": True, "ElapsedTime": dbus.UInt32(0),
            "RemainingTime": dbus.UInt32(0), "Speed": dbus.UInt32(0),
            "DownloadSizeRemaining": dbus.UInt64(0), "TransactionFlags": dbus.UInt64(0),
        }

    @dbus.service.method(TRANSACTION, in_signature="as", out_signature="")
    def SetHints(self, hints):
        pass

    @dbus.service.method(TRANSACTION, in_signature="tas", out_signature="", sender_keyword="sender")
    def InstallFiles(self, flags, files, sender=None):
        self.files = [str(f) for f in files]
        with open(os.path.join(folder, "calls"), "a") as log:
            log.write(" ".join([str(int(flags))] + self.files) + "\n")
        if read("answer", "install") == "hold":
            # After the reply, which goes out when this returns.
            GLib.idle_add(self.tell_held, sender)
        GLib.timeout_add(20, self.answer)

    def tell_held(self, sender):
        self.connection.call_blocking(sender, "/", "org.freedesktop.DBus.Peer", "Ping", "", [])
        with open(os.path.join(folder, "held"), "w") as f:
            f.write("held")
        return False

    @dbus.service.method(TRANSACTION, in_signature="", out_signature="")
    def Cancel(self):
        with open(os.path.join(folder, "answer"), "w") as f:
            f.write("cancel")

    @dbus.service.signal(TRANSACTION, signature="us")
    def ErrorCode(self, code, details):
        pass

    @dbus.service.signal(TRANSACTION, signature="uu")
    def Finished(self, exit_code, runtime):
        pass

    @dbus.service.signal(TRANSACTION, signature="")
    def Destroy(self):
        pass

    def answer(self):
        answer = read("answer", "install")
        if answer == "hold":
            return True  # asked again shortly
        if answer == "install":
            target = os.path.join(folder, "installed")
            os.makedirs(target, exist_ok=True)
            for f in self.files:
                shutil.copy(f, target)
            self.Finished(EXIT_SUCCESS, 20)
        elif answer == "refuse":
            self.ErrorCode(ERROR_NOT_AUTHORIZED, "Failed to obtain authentication.")
            self.Finished(EXIT_FAILED, 20)
        elif answer == "cancel":
            self.ErrorCode(ERROR_CANCELLED, "The task was stopped successfully")
            self.Finished(EXIT_CANCELLED, 20)
        else:
            detail = read("detail", "dpkg: error processing archive: trying to overwrite a file")
            self.ErrorCode(ERROR_LOCAL_INSTALL_FAILED, detail)
            self.Finished(EXIT_FAILED, 20)
        self.Destroy()
        self.remove_from_connection()
        return False


class PackageKit(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/PackageKit")
        self.bus = bus
        self.count = 0

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "VersionMajor": dbus.UInt32(1), "VersionMinor": dbus.UInt32(2),
            "VersionMicro": dbus.UInt32(6), "BackendName": "standin",
            "BackendDescription": "stand-in", "BackendAuthor": "tests",
            "Roles": dbus.UInt64(0xFFFFFFFF), "Groups": dbus.UInt64(0), "Filters": dbus.UInt64(0),
            "MimeTypes": dbus.Array(["application/vnd.debian.binary-package"], signature="s"),
            "Locked": False, "NetworkState": dbus.UInt32(2), "DistroId": "debian;12;x86_64",
        }

    @dbus.service.method(IFACE, in_signature="", out_signature="o")
    def CreateTransaction(self):
        self.count += 1
        # The client names a socket in /tmp after the transaction: one of its own per stand-in.
        path = "/%d_standin%d" % (self.count, os.getpid())
        Transaction(self.bus, path)
        return dbus.ObjectPath(path)

    @dbus.service.method(IFACE, in_signature="", out_signature="u")
    def GetTimeSinceAction(self, role=0):
        return dbus.UInt32(0)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
    name = dbus.service.BusName(SERVICE, bus)
    service = PackageKit(bus)
    with open(os.path.join(folder, "ready"), "w") as f:
        f.write("ready")
    loop = GLib.MainLoop()
    loop.run()
    del name, service


main()
