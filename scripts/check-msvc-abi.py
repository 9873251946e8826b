#!/usr/bin/env python3
"""Checks the plug-in against the client's binary interface as MSVC builds it (32-bit).

Compiles the plug-in's own sources (the list in CMakeLists.txt, not the simulated host nor the
tests) with clang in the MSVC ABI (--target=i686-pc-windows-msvc, Microsoft extensions as MSVC
has them), against MinGW-w64's Windows and C++ headers, with the project's warnings as errors.
The interface header's folder is a system include, as the MSVC build takes the SDK's (/external:I):
its own warnings are not the project's. Then it compares, against the lists in tests/msvc-abi/
(written from the client's declarations, not from our layer):

  - the virtual slots of CPlugIn, CRadarScreen, FilterIcaoPlugin and InvisibleRadarScreen, from
    clang's layout dump (vtables.txt);
  - the decorated names of the entry points, which the plug-in must define and export, and of
    every member of the interface that the plug-in's objects need from the client's library
    (names.txt);
  - the sizes of the interface's classes (sizes.txt), and the values of its constants
    (constants.txt);
  - sdk/EuroScopePlugInDll.def, from which an MSVC build makes the client's import library
    without the SDK: it holds every name of names.txt, and the import library that llvm-dlltool
    makes from it gives every name that the plug-in's objects import;
  - with our own layer, the simulated client (host/interface.cpp) compiled the same way: it
    exports every name of names.txt, as the client's library exports every member.

A difference prints the slot, the name or the size: ours against the expected one.

Usage: scripts/check-msvc-abi.py [--sdk-dir DIR] [--build-dir DIR] [--write-def]
  --sdk-dir DIR     the folder whose EuroScopePlugIn.h to check (default: our own layer, sdk/)
  --build-dir DIR   where the objects go (default: build/msvc-abi)
  --write-def       write sdk/EuroScopePlugInDll.def from names.txt, then check
JOBS in the environment: how many sources to compile at once (default: every core).
Exit status: 0 the same as the client's, 1 a difference or a source that does not compile,
2 something missing to run the check.
"""

import argparse
import concurrent.futures
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXPECTED = os.path.join(ROOT, "tests", "msvc-abi")

# The project's own warnings (CMakeLists.txt), as errors.
WARNINGS = ["-Wall", "-Wextra", "-Wpedantic", "-Wshadow", "-Wconversion", "-Wno-sign-conversion",
            "-Werror"]

# MinGW-w64's headers are written for GCC; compiled in the MSVC ABI they need to be told the
# architecture, to take __declspec as GCC spells its support for it, and the compiler macros of
# the GCC that their C++ library comes with. Nothing of this reaches the plug-in's code beyond
# what a Windows compiler defines.
MINGW_HEADER_DEFINES = ["-D_X86_", "-D__GNUC__=12", "-D__GNUC_MINOR__=2",
                        "-D__declspec=__declspec", "-D__GCC_ATOMIC_TEST_AND_SET_TRUEVAL=1"]

VTABLE_CLASSES = ["EuroScopePlugIn::CPlugIn", "EuroScopePlugIn::CRadarScreen", "FilterIcaoPlugin",
                  "InvisibleRadarScreen"]
# The table of each class in the dump: a base's own, a derived class's as laid over its base.
VTABLE_SECTIONS = {
    "EuroScopePlugIn::CPlugIn": "VFTable for 'EuroScopePlugIn::CPlugIn' (",
    "EuroScopePlugIn::CRadarScreen": "VFTable for 'EuroScopePlugIn::CRadarScreen' (",
    "FilterIcaoPlugin": "VFTable for 'EuroScopePlugIn::CPlugIn' in 'FilterIcaoPlugin' (",
    "InvisibleRadarScreen": "VFTable for 'EuroScopePlugIn::CRadarScreen' in 'InvisibleRadarScreen' (",
}

# A member of a class of the interface, as MSVC decorates it: ?Name@Class@EuroScopePlugIn@@...,
# ??0Class@EuroScopePlugIn@@... for a constructor; the key is the member's qualified name.
MEMBER = re.compile(r"^(\?\?[0-9A-Z_]|\?[A-Za-z_][A-Za-z0-9_]*@)(C[A-Za-z0-9_]*)@EuroScopePlugIn@@")


def fail_setup(message):
    print("check-msvc-abi: " + message, file=sys.stderr)
    sys.exit(2)


def tool(name):
    path = shutil.which(name)
    if path is None:
        fail_setup(name + " not found (make check-msvc-abi installs it)")
    return path


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)


def plugin_sources():
    """The plug-in's sources as CMake lists them for Windows: the common ones and Windows' own."""
    text = open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8").read()
    sources = []
    for name in ("RAVELIN_PLUGIN_SOURCES", "RAVELIN_PLUGIN_WINDOWS_SOURCES"):
        m = re.search(r"set\(" + name + r"\s+(.*?)\)", text, re.S)
        if m is None:
            fail_setup("CMakeLists.txt: no " + name + " list")
        sources += m.group(1).split()
    return sources


def mingw_cxx_headers():
    found = sorted(glob.glob("/usr/lib/gcc/i686-w64-mingw32/*-posix/include/c++")) or sorted(
        glob.glob("/usr/lib/gcc/i686-w64-mingw32/*/include/c++"))
    if not found:
        fail_setup("MinGW-w64's C++ headers not found (g++-mingw-w64-i686-posix)")
    cxx = found[-1]
    return [cxx, os.path.join(cxx, "i686-w64-mingw32"), os.path.join(cxx, "backward")]


def compiler_flags(clang, sdk_dir, deps):
    resource = run([clang, "-print-resource-dir"]).stdout.strip()
    windows = "/usr/i686-w64-mingw32/include"
    if not os.path.isfile(os.path.join(windows, "windows.h")):
        fail_setup("MinGW-w64's Windows headers not found in " + windows + " (mingw-w64-i686-dev)")
    flags = ["--target=i686-pc-windows-msvc", "-std=c++17", "-fms-extensions",
             "-fms-compatibility", "-fms-compatibility-version=19.30", "-nostdinc", "-O2",
             "-DNDEBUG", "-DWIN32", "-D_WINDOWS"] + MINGW_HEADER_DEFINES
    for d in mingw_cxx_headers() + [os.path.join(resource, "include"), windows, deps]:
        flags += ["-isystem", d]
    flags += ["-isystem", sdk_dir, "-I", ROOT, "-I", os.path.join(ROOT, "plugin")]
    return flags + WARNINGS


def read_expected_vtables():
    tables, current = {}, None
    for line in open(os.path.join(EXPECTED, "vtables.txt"), encoding="utf-8"):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("vtable "):
            current = line[len("vtable "):]
            tables[current] = []
        else:
            tables[current].append(line.split(" | ", 1)[1])
    return tables


def dumped_vtables(dump):
    tables = {}
    lines = dump.splitlines()
    for cls, header in VTABLE_SECTIONS.items():
        for i, line in enumerate(lines):
            if line.startswith(header):
                slots = []
                for entry in lines[i + 1:]:
                    m = re.match(r"^\s*\d+ \| (.*)$", entry)
                    if m is None:
                        break
                    if m.group(1).endswith(" RTTI"):
                        continue
                    slots.append(m.group(1).replace(" [pure]", ""))
                tables[cls] = slots
                break
    return tables


def check_vtables(dump):
    expected, ours = read_expected_vtables(), dumped_vtables(dump)
    problems = []
    for cls in VTABLE_CLASSES:
        if cls not in ours:
            problems.append(f"vtable of {cls}: not in the layout dump (is the class polymorphic?)")
            continue
        want, have = expected[cls], ours[cls]
        for slot in range(max(len(want), len(have))):
            w = want[slot] if slot < len(want) else "(no slot)"
            h = have[slot] if slot < len(have) else "(no slot)"
            if w != h:
                problems.append(f"vtable of {cls}, slot {slot}:\n    ours:     {h}\n"
                                f"    expected: {w}")
    return problems


DEF_FILE = os.path.join(ROOT, "sdk", "EuroScopePlugInDll.def")
CLIENT_LIBRARY = "EuroScopePlugInDll.dll"


def read_names():
    """The entry points and the client library's names of names.txt."""
    exports, library = [], []
    for line in open(os.path.join(EXPECTED, "names.txt"), encoding="utf-8"):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("export "):
            exports.append(line[len("export "):])
        else:
            library.append(line)
    return exports, library


def write_def():
    _, library = read_names()
    with open(DEF_FILE, "w", encoding="utf-8", newline="\n") as f:
        f.write("; The names that the client's library exports and a plug-in can import, from\n"
                "; tests/msvc-abi/names.txt (scripts/check-msvc-abi.py --write-def writes it).\n"
                "; `lib /def:EuroScopePlugInDll.def /machine:x86` makes the import library that\n"
                "; Ravelin.dll links without the SDK.\n")
        f.write(f"LIBRARY {CLIENT_LIBRARY}\nEXPORTS\n")
        f.writelines(f"    {name}\n" for name in library)


def read_def():
    names, in_exports = [], False
    for line in open(DEF_FILE, encoding="utf-8"):
        line = line.split(";", 1)[0].strip()
        if not line:
            continue
        if line.upper() == "EXPORTS":
            in_exports = True
        elif in_exports:
            names.append(line.split()[0])
    return names


def check_def(dlltool, nm, needed, build):
    """The .def holds names.txt; its import library gives every name the plug-in imports."""
    if not os.path.isfile(DEF_FILE):
        return [f"{DEF_FILE}: missing (scripts/check-msvc-abi.py --write-def writes it)"]
    _, library = read_names()
    in_def = read_def()
    problems = [f"{DEF_FILE}: lacks {n} (in names.txt)" for n in library if n not in in_def]
    problems += [f"{DEF_FILE}: holds {n}, which names.txt does not" for n in in_def
                 if n not in library]
    lib = os.path.join(build, "EuroScopePlugInDll.lib")
    r = run([dlltool, "-m", "i386", "-d", DEF_FILE, "-D", CLIENT_LIBRARY, "-l", lib])
    if r.returncode != 0:
        return problems + [f"llvm-dlltool cannot make an import library of {DEF_FILE}:\n{r.stdout}"]
    symbols = set(line.split()[-1] for line in run([nm, lib]).stdout.splitlines()
                  if len(line.split()) >= 2)
    problems += [f"the import library made from {DEF_FILE} does not give {n}, which the "
                 "plug-in imports" for n in needed if "__imp_" + n not in symbols]
    return problems


def check_host_exports(clang, flags, readobj, build):
    """The simulated client exports every member of names.txt, as the client's library does."""
    obj = os.path.join(build, "host_interface.obj")
    r = run([clang] + flags + ["-DRAVELIN_BUILDING_HOST", "-I", os.path.join(ROOT, "host"), "-c",
                               os.path.join(ROOT, "host", "interface.cpp"), "-o", obj])
    if r.returncode != 0:
        return [f"host/interface.cpp: does not compile in the MSVC ABI:\n{r.stdout}"]
    directives = run([readobj, "--coff-directives", obj]).stdout
    exported = set(m.group(1) for m in re.finditer(r'/EXPORT:"?([^",\s]+)', directives))
    _, library = read_names()
    return [f"the simulated client does not export {n}" for n in library if n not in exported]


def check_constants(clang, flags, build, sdk_dir):
    """The interface's constants have the client's values."""
    probe = os.path.join(build, "constants.cpp")
    with open(probe, "w", encoding="utf-8") as f:
        f.write("#include <windows.h>\n#include <EuroScopePlugIn.h>\n")
        for line in open(os.path.join(EXPECTED, "constants.txt"), encoding="utf-8"):
            line = line.strip()
            if line and not line.startswith("#"):
                name, value = line.split()
                f.write(f'static_assert(EuroScopePlugIn::{name} == {value}, '
                        f'"{name}: expected {value}");\n')
    r = run([clang] + flags + ["-fsyntax-only", probe])
    if r.returncode != 0:
        return [f"the interface's constants in {sdk_dir}/EuroScopePlugIn.h are not the client's:"
                f"\n{r.stdout}"]
    return []


def demangle(undname, name):
    out = run([undname, name]).stdout.splitlines()
    return out[1].strip() if len(out) > 1 else name


def check_names(nm, readobj, undname, objects):
    exports, names = read_names()
    library = set(names)

    defined, undefined = set(), set()
    for obj in objects:
        for line in run([nm, obj]).stdout.splitlines():
            parts = line.split()
            if len(parts) < 2:
                continue
            kind, name = parts[-2], parts[-1]
            if kind == "U":
                undefined.add(name[len("__imp_"):] if name.startswith("__imp_") else name)
            else:
                defined.add(name)
    directives = " ".join(run([readobj, "--coff-directives", o]).stdout for o in objects)

    problems = []
    for entry in exports:
        base = entry[1:].split("@", 1)[0]
        if entry not in defined:
            ours = sorted(n for n in defined if n.startswith("?" + base + "@"))
            problems.append(f"entry point {base}:\n    ours:     "
                            + (", ".join(f"{n} ({demangle(undname, n)})" for n in ours) or "none")
                            + f"\n    expected: {entry} ({demangle(undname, entry)})")
        elif f'/EXPORT:"{entry}"' not in directives and f"/EXPORT:{entry}" not in directives:
            problems.append(f"entry point {base}: {entry} is defined but not exported (dllexport)")

    by_member = {}
    for name in library:
        m = MEMBER.match(name)
        by_member.setdefault((m.group(1), m.group(2)) if m else name, []).append(name)
    needed = sorted(n for n in undefined - defined if MEMBER.match(n))
    for name in needed:
        if name in library:
            continue
        m = MEMBER.match(name)
        special = {"??0": m.group(2), "??1": "~" + m.group(2)}
        member = m.group(2) + "::" + special.get(m.group(1), m.group(1)[1:-1])
        want = by_member.get((m.group(1), m.group(2)), [])
        problems.append(f"{member}:\n    ours:     {name} ({demangle(undname, name)})\n"
                        + "".join(f"    expected: {w} ({demangle(undname, w)})\n" for w in want)
                        + ("" if want else "    expected: none (the client's library has no such member)\n"))
    return [p.rstrip("\n") for p in problems], needed


def check_sizes(clang, flags, build, sdk_dir):
    expected = {}
    for line in open(os.path.join(EXPECTED, "sizes.txt"), encoding="utf-8"):
        line = line.strip()
        if line and not line.startswith("#"):
            cls, size = line.split()
            expected[cls] = int(size)
    probe = os.path.join(build, "sizes.cpp")
    with open(probe, "w", encoding="utf-8") as f:
        f.write("#include <windows.h>\n#include <EuroScopePlugIn.h>\n")
        f.write("unsigned sizes[] = {\n")
        f.writelines(f"    sizeof({cls}),\n" for cls in expected)
        f.write("};\n")
    r = run([clang] + flags + ["-Xclang", "-fdump-record-layouts-simple", "-fsyntax-only", probe])
    if r.returncode != 0:
        return [f"the size probe does not compile against {sdk_dir}:\n{r.stdout}"]
    ours = {}
    for m in re.finditer(r"Type: (?:class|struct) (\S+)\s*\n\s*\nLayout: <ASTRecordLayout\s*\n\s*Size:(\d+)",
                         r.stdout):
        ours[m.group(1)] = int(m.group(2)) // 8
    return [f"size of {cls}:\n    ours:     {ours.get(cls, '?')} bytes\n    expected: {size} bytes"
            for cls, size in expected.items() if ours.get(cls) != size]


def check_external_warnings(clang, flags, build):
    """An unused parameter in a header of the interface's folder fails nothing; in our own code it
    would. This is what the MSVC build against the SDK relies on."""
    scratch = tempfile.mkdtemp(dir=build)
    with open(os.path.join(scratch, "unused.h"), "w", encoding="utf-8") as f:
        f.write("#pragma once\ninline int IgnoresItsParameter(int parameter) { return 0; }\n")
    probe = os.path.join(scratch, "probe.cpp")
    with open(probe, "w", encoding="utf-8") as f:
        f.write('#include <unused.h>\nint Probe() { return IgnoresItsParameter(1); }\n')
    as_system = run([clang] + flags + ["-isystem", scratch, "-fsyntax-only", probe])
    as_ours = run([clang] + flags + ["-I", scratch, "-fsyntax-only", probe])
    shutil.rmtree(scratch)
    problems = []
    if as_system.returncode != 0:
        problems.append("a warning in a header of the interface's folder fails the build:\n"
                        + as_system.stdout)
    if as_ours.returncode == 0:
        problems.append("an unused parameter in the project's own code does not fail the build")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sdk-dir", default=os.path.join(ROOT, "sdk"),
                        help="folder whose EuroScopePlugIn.h to check (default: sdk/)")
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build", "msvc-abi"))
    parser.add_argument("--write-def", action="store_true",
                        help="write sdk/EuroScopePlugInDll.def from names.txt, then check")
    args = parser.parse_args()
    if args.write_def:
        write_def()

    sdk_dir = os.path.abspath(args.sdk_dir)
    if not os.path.isfile(os.path.join(sdk_dir, "EuroScopePlugIn.h")):
        fail_setup(f"{sdk_dir}: no EuroScopePlugIn.h there")
    clang, nm = tool("clang++"), tool("llvm-nm")
    readobj, undname = tool("llvm-readobj"), tool("llvm-undname")
    dlltool = tool("llvm-dlltool")

    build = os.path.abspath(args.build_dir)
    objdir = os.path.join(build, "obj")
    shutil.rmtree(build, ignore_errors=True)
    os.makedirs(objdir)
    # nlohmann/json alone: the build machine's /usr/include would bring its C library's headers.
    deps = os.path.join(build, "include")
    os.makedirs(deps)
    os.symlink("/usr/include/nlohmann", os.path.join(deps, "nlohmann"))
    flags = compiler_flags(clang, sdk_dir, deps)

    print(f"check-msvc-abi: the plug-in's sources against {sdk_dir}/EuroScopePlugIn.h, "
          "in the MSVC ABI (i686-pc-windows-msvc)")
    problems = check_external_warnings(clang, flags, build)

    def compile_one(source):
        obj = os.path.join(objdir, source.replace("/", "_").replace(".cpp", ".obj"))
        return source, obj, run([clang] + flags + ["-Xclang", "-fdump-vtable-layouts", "-c",
                                                   os.path.join(ROOT, source), "-o", obj])

    objects, dump, failed = [], [], False
    jobs = max(1, int(os.environ.get("JOBS", "") or os.cpu_count() or 1))
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        results = list(pool.map(compile_one, plugin_sources()))
    for source, obj, r in results:
        if r.returncode != 0:
            failed = True
            print(f"{source}: does not compile in the MSVC ABI:\n{r.stdout}", file=sys.stderr)
            continue
        objects.append(obj)
        dump.append(r.stdout)
    if failed:
        sys.exit(1)

    problems += check_vtables("\n".join(dump))
    name_problems, needed = check_names(nm, readobj, undname, objects)
    problems += name_problems
    problems += check_sizes(clang, flags, build, sdk_dir)
    problems += check_constants(clang, flags, build, sdk_dir)
    problems += check_def(dlltool, nm, needed, build)
    own_layer = os.path.samefile(sdk_dir, os.path.join(ROOT, "sdk"))
    if own_layer:
        problems += check_host_exports(clang, flags, readobj, build)

    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f"check-msvc-abi: {len(problems)} difference(s) from the client's interface",
              file=sys.stderr)
        sys.exit(1)
    print(f"check-msvc-abi: {len(objects)} sources compile; the 4 vtables, the 2 entry points, "
          f"the {len(needed)} members the plug-in needs, the sizes of the interface's classes and "
          f"its constants are the client's; {os.path.relpath(DEF_FILE, ROOT)} gives every name "
          "the plug-in imports"
          + ("; the simulated client exports every member" if own_layer else ""))


if __name__ == "__main__":
    main()
