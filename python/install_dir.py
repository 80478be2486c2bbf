# SPDX-License-Identifier: MIT
"""Prints where the module goes under the install prefix sys.argv[1], relative to it: the
directory that prefix's Python reads. On Debian, /usr/lib/python3/dist-packages for /usr and
/usr/local/lib/python3.X/dist-packages for /usr/local (the deb_system and posix_local schemes);
elsewhere, and for other prefixes, the posix_prefix scheme's lib/python3.X/site-packages."""
import sys
import sysconfig

prefix = sys.argv[1].rstrip("/")
names = sysconfig.get_scheme_names()
for scheme in ("deb_system", "posix_local"):
    if scheme in names:
        path = sysconfig.get_path("purelib", scheme, vars={"base": "/usr", "platbase": "/usr"})
        if path.startswith(prefix + "/"):
            print(path[len(prefix) + 1:])
            break
else:
    print(sysconfig.get_path("purelib", "posix_prefix", vars={"base": "", "platbase": ""})
          .lstrip("/"))
