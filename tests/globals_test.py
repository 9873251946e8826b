#!/usr/bin/env python3
"""No mutable global in the plug-in: the only objects in the DLL's writable data are the instance
that the entry points hand to the client, and the platform's file operations, an object without
state. The state of the plug-in lives in that instance.

    globals_test.py --objdump OBJDUMP LIBRARY

On an ELF library every object in .data, .bss and their thread-local kin counts, but the
toolchain's own. A PE library (the MinGW DLL) links the C and C++ runtimes in, so there only the
objects whose names are the plug-in's count."""

import argparse
import re
import subprocess
import sys

ALLOWED = {
    "pluginInstance",  # the one instance, as the client's interface requires
    "ravelin::PlatformFiles()::files",  # stateless (a static_assert holds it)
}
# The toolchain's own: the linker's, the exception tables', and every name that begins with two
# underscores, which C++ reserves to the implementation (the sanitizers' among them).
TOOLCHAIN = re.compile(r"^(__.*|completed\.\d+|DW\.ref\..*|_GLOBAL_OFFSET_TABLE_|_DYNAMIC)$")
OURS = re.compile(r"ravelin::|FilterIcaoPlugin|InvisibleRadarScreen|EuroScopePlugIn|pluginInstance")
WRITABLE = re.compile(r"^\.(data|bss|tdata|tbss)(\.|$)")
READ_ONLY_AFTER_RELOCATION = re.compile(r"^\.data\.rel\.ro(\.|$)")
GUARD = "guard variable for "


def run(objdump, *args):
    return subprocess.run([objdump, *args], check=True, stdout=subprocess.PIPE, text=True).stdout


def elf_objects(objdump, library):
    """(section, name) of each object symbol: 'ADDRESS FLAGS SECTION\tSIZE NAME'."""
    for line in run(objdump, "-t", "-C", library).splitlines():
        m = re.match(r"^[0-9a-f]+ (.{7}) (\S+)\t[0-9a-f]+\s+(?:\.hidden\s+)?(.*)$", line)
        if m and "O" in m.group(1):
            yield m.group(2), m.group(3).strip()


def pe_objects(objdump, library):
    """(section, name) of each symbol: '[ i](sec  N)(fl ..)(ty ..)(scl ..) (nx ..) VALUE NAME',
    N counting the sections from 1."""
    sections = {}
    for line in run(objdump, "-h", library).splitlines():
        m = re.match(r"^\s*(\d+)\s+(\S+)", line)
        if m:
            sections[int(m.group(1)) + 1] = m.group(2)
    for line in run(objdump, "-t", "-C", library).splitlines():
        m = re.match(r"^\[\s*\d+\]\(sec\s+(-?\d+)\).*\(nx \d+\) 0x[0-9a-f]+ (.*)$", line)
        if m and int(m.group(1)) in sections:
            yield sections[int(m.group(1))], m.group(2).strip()


def mutable_globals(objdump, library):
    pe = "pei-" in run(objdump, "-f", library)
    found = set()
    for section, name in (pe_objects if pe else elf_objects)(objdump, library):
        if not WRITABLE.match(section) or READ_ONLY_AFTER_RELOCATION.match(section):
            continue
        owner = name[len(GUARD):] if name.startswith(GUARD) else name
        if owner in ALLOWED or (pe and not OURS.search(owner)) or (not pe and TOOLCHAIN.match(owner)):
            continue
        found.add(f"{section}: {name}")
    return sorted(found)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--objdump", required=True)
    parser.add_argument("library")
    args = parser.parse_args()
    found = mutable_globals(args.objdump, args.library)
    if found:
        print(f"{args.library}: mutable globals besides the entry points' instance:")
        for line in found:
            print("  " + line)
        return 1
    print(f"{args.library}: no mutable global besides the entry points' instance")
    return 0


if __name__ == "__main__":
    sys.exit(main())
