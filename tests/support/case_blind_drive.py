#!/usr/bin/python3
"""A drive that ignores letter case in names, as FAT and exFAT sticks and SMB shares do.

    case_blind_drive.py BACKING MOUNTPOINT

Shows the folder BACKING at MOUNTPOINT until MOUNTPOINT is unmounted. A name is found
whatever the letter case it is asked in, and a new name that differs from an existing one
only in letter case is taken. Files keep their inode numbers; no birth times are given.
"""

import errno
import os
import sys

from fusepy import FUSE, FuseOSError, Operations


class CaseBlind(Operations):
    def __init__(self, backing):
        self.backing = backing

    def _real(self, path):
        """The backing path of `path`, each name matched without regard to letter case;
        a name found nowhere keeps the spelling it was asked in."""
        real = self.backing
        for name in (part for part in path.split("/") if part):
            exact = os.path.join(real, name)
            if not os.path.lexists(exact) and os.path.isdir(real):
                folded = name.casefold()
                found = next((n for n in os.listdir(real) if n.casefold() == folded), None)
                if found is not None:
                    exact = os.path.join(real, found)
            real = exact
        return real

    def _call(self, fn, *args):
        try:
            return fn(*args)
        except OSError as error:
            raise FuseOSError(error.errno or errno.EIO)

    def getattr(self, path, fh=None):
        st = self._call(os.lstat, self._real(path))
        keys = ("st_mode", "st_ino", "st_nlink", "st_uid", "st_gid", "st_size", "st_blocks",
                "st_atime", "st_mtime", "st_ctime")
        return {key: getattr(st, key) for key in keys}

    def readdir(self, path, fh):
        return [".", ".."] + self._call(os.listdir, self._real(path))

    def access(self, path, mode):
        if not os.access(self._real(path), mode):
            raise FuseOSError(errno.EACCES)

    def chmod(self, path, mode):
        self._call(os.chmod, self._real(path), mode)

    def chown(self, path, uid, gid):
        self._call(os.lchown, self._real(path), uid, gid)

    def utimens(self, path, times=None):
        self._call(os.utime, self._real(path), times)

    def mkdir(self, path, mode):
        self._call(os.mkdir, self._real(path), mode)

    def rmdir(self, path):
        self._call(os.rmdir, self._real(path))

    def unlink(self, path):
        self._call(os.unlink, self._real(path))

    def link(self, target, source):
        self._call(os.link, self._real(source), self._real(target))

    def rename(self, old, new):
        self._call(os.rename, self._real(old), self._real(new))

    def create(self, path, mode, fi=None):
        return self._call(os.open, self._real(path), os.O_RDWR | os.O_CREAT | os.O_EXCL, mode)

    def open(self, path, flags):
        return self._call(os.open, self._real(path), flags)

    def read(self, path, size, offset, fh):
        return self._call(os.pread, fh, size, offset)

    def write(self, path, data, offset, fh):
        return self._call(os.pwrite, fh, data, offset)

    def truncate(self, path, length, fh=None):
        self._call(os.truncate, self._real(path), length)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        self._call(os.fsync, fh)

    def release(self, path, fh):
        self._call(os.close, fh)

    def statfs(self, path):
        sv = os.statvfs(self._real(path))
        keys = ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree",
                "f_files", "f_flag", "f_frsize", "f_namemax")
        return {key: getattr(sv, key) for key in keys}


def main():
    backing, mountpoint = sys.argv[1], sys.argv[2]
    # Nothing is kept between calls, so every name is looked up again as it is now.
    FUSE(CaseBlind(backing), mountpoint, foreground=True, nothreads=True, use_ino=True,
         entry_timeout=0, negative_timeout=0, attr_timeout=0, fsname="tidyloom-case-blind")


if __name__ == "__main__":
    main()
