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

With --sdk-dir (the SDK's folder, EUROSCOPE_SDK_DIR in make), the same checks run against the
SDK's EuroScopePlugIn.h too, and the plug-in's objects compiled against our layer and against the
SDK's header are compared function by function: the disassembly with addresses and label numbers
taken out, and the names each function imports. A difference names the function and its first
differing instruction or import. Without the SDK the check says that it cannot compare, then tests
the comparison itself: against a copy of our layer in which one inline body is changed, it must
fail and name the functions that the change reaches.

Usage: scripts/check-msvc-abi.py [--sdk-dir DIR] [--build-dir DIR] [--write-def]
  --sdk-dir DIR     the SDK's folder, whose EuroScopePlugIn.h to check and compare with our layer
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
    """The DLL's sources as CMake lists them for Windows: the common ones, Windows' own and the
    clock and file operations in use."""
    text = open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8").read()
    sources = []
    for name in ("RAVELIN_PLUGIN_SOURCES", "RAVELIN_PLUGIN_WINDOWS_SOURCES",
                 "RAVELIN_PLUGIN_SYSTEM_SOURCES"):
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


# Local labels in the disassembly: exception-handling labels and funclets, whose numbers say
# nothing of the code.
LOCAL_LABEL = re.compile(r"^(\$|\.L)")
LABEL_NUMBER = re.compile(
    r"(\$ehgcr_|\$LN|dtor\$|catch\$|fin\$|filt\$|\.LBB|\.Ltmp|\$ip2state\$|__unnamed_)[0-9_]+")
# A funclet or a handler of a function, named after the function it belongs to.
FUNCLET = re.compile(r"^\?(?:dtor|catch|fin|filt)\$\d+@\?0\?(\?.*)@4HA$|^___ehhandler\$(\?.*)$")
ADDRESS = re.compile(r"\b0x[0-9a-f]+ (<[^>]*>)")
RELOCATION = re.compile(r"^\s*[0-9a-f]+:\s+(IMAGE_REL_\S+)\s+(\S+)")


def normalized(line):
    return LABEL_NUMBER.sub(lambda m: m.group(1) + "N", ADDRESS.sub(r"\1", line))


def object_functions(objdump, obj):
    """Each function of the object: its code as normalized lines, and the names it imports."""
    out = run([objdump, "-d", "-r", "--no-show-raw-insn", "--no-leading-addr", obj]).stdout
    functions, current = {}, None
    for raw in out.splitlines():
        header = re.match(r"^<(.*)>:$", raw)
        if header:
            name = header.group(1)
            if LOCAL_LABEL.match(name) and current is not None:
                current[0].append(normalized(name) + ":")
                continue
            funclet = FUNCLET.match(name)
            owner = (funclet.group(1) or funclet.group(2)) if funclet else name
            current = functions.setdefault(owner, ([], set()))
            if funclet:
                current[0].append("funclet:")
            continue
        if current is None or not raw.strip() or raw.startswith("Disassembly of section"):
            continue
        reloc = RELOCATION.match(raw)
        if reloc:
            symbol = reloc.group(2)
            if symbol.startswith("__imp_"):
                current[1].add(symbol[len("__imp_"):])
            current[0].append(normalized(f"  reloc {reloc.group(1)} {symbol}"))
        else:
            current[0].append(normalized(raw.strip()))
    return functions


def compare_objects(objdump, undname, ours, theirs, their_name):
    """The functions of each pair of objects, ours against theirs; a difference per function."""
    problems = []
    for source in sorted(ours):
        a, b = object_functions(objdump, ours[source]), object_functions(objdump, theirs[source])
        for name in sorted(set(a) | set(b)):
            if a.get(name) == b.get(name):
                continue
            function = f"{source}: {demangle(undname, name)}"
            if name not in b:
                problems.append(f"{function}: only in the objects against our layer")
                continue
            if name not in a:
                problems.append(f"{function}: only in the objects against {their_name}")
                continue
            (code_a, imports_a), (code_b, imports_b) = a[name], b[name]
            if imports_a != imports_b:
                only_a, only_b = sorted(imports_a - imports_b), sorted(imports_b - imports_a)
                problems.append(
                    f"{function}: imports differ\n"
                    + "".join(f"    ours only:   {n} ({demangle(undname, n)})\n" for n in only_a)
                    + "".join(f"    {their_name} only: {n} ({demangle(undname, n)})\n"
                              for n in only_b))
                continue
            if code_a != code_b:
                i = next((k for k, (x, y) in enumerate(zip(code_a, code_b)) if x != y),
                         min(len(code_a), len(code_b)))
                x = code_a[i] if i < len(code_a) else "(end of function)"
                y = code_b[i] if i < len(code_b) else "(end of function)"
                problems.append(f"{function}: instruction {i} differs\n    ours:     {x}\n"
                                f"    {their_name}: {y}")
    return [p.rstrip("\n") for p in problems]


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


class Tools:
    def __init__(self):
        self.clang, self.nm = tool("clang++"), tool("llvm-nm")
        self.readobj, self.undname = tool("llvm-readobj"), tool("llvm-undname")
        self.dlltool, self.objdump = tool("llvm-dlltool"), tool("llvm-objdump")


def compile_plugin(t, flags, objdir, jobs):
    """The plug-in's sources, each to an object: {source: object}, and the layout dumps."""
    os.makedirs(objdir)

    def compile_one(source):
        obj = os.path.join(objdir, source.replace("/", "_").replace(".cpp", ".obj"))
        return source, obj, run([t.clang] + flags + ["-Xclang", "-fdump-vtable-layouts", "-c",
                                                     os.path.join(ROOT, source), "-o", obj])

    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        results = list(pool.map(compile_one, plugin_sources()))
    objects, dump, failed = {}, [], False
    for source, obj, r in results:
        if r.returncode != 0:
            failed = True
            print(f"{source}: does not compile in the MSVC ABI:\n{r.stdout}", file=sys.stderr)
            continue
        objects[source] = obj
        dump.append(r.stdout)
    if failed:
        sys.exit(1)
    return objects, "\n".join(dump)


def check_header(t, sdk_dir, build, deps, jobs):
    """Every check of the plug-in compiled against the EuroScopePlugIn.h of sdk_dir: the problems,
    the objects and the names the plug-in needs."""
    flags = compiler_flags(t.clang, sdk_dir, deps)
    os.makedirs(build, exist_ok=True)
    print(f"check-msvc-abi: the plug-in's sources against {sdk_dir}/EuroScopePlugIn.h, "
          "in the MSVC ABI (i686-pc-windows-msvc)")
    problems = check_external_warnings(t.clang, flags, build)
    objects, dump = compile_plugin(t, flags, os.path.join(build, "obj"), jobs)
    problems += check_vtables(dump)
    name_problems, needed = check_names(t.nm, t.readobj, t.undname, list(objects.values()))
    problems += name_problems
    problems += check_sizes(t.clang, flags, build, sdk_dir)
    problems += check_constants(t.clang, flags, build, sdk_dir)
    problems += check_def(t.dlltool, t.nm, needed, build)
    if os.path.samefile(sdk_dir, os.path.join(ROOT, "sdk")):
        problems += check_host_exports(t.clang, flags, t.readobj, build)
    return problems, objects, needed


def fail_with(problems, what):
    for p in problems:
        print(p, file=sys.stderr)
    print(f"check-msvc-abi: {len(problems)} difference(s) {what}", file=sys.stderr)
    sys.exit(1)


# The comparison's own test: our layer with CController::IsValid back to the one flag that it
# once tested. The functions that test a controller handle must be named, and only those.
CHANGED_BODY = ("bool IsValid() const { return m_entry != nullptr || m_myself; }",
                "bool IsValid() const { return m_myself; }")
CHANGED_REACHES = "FilterIcaoPlugin::SaveControllersList"


def test_comparison(t, ours, build, deps, jobs):
    """Compares our objects with those against a copy of our layer with one inline body changed:
    the comparison must fail, naming the functions that the change reaches."""
    changed = os.path.join(build, "changed-layer")
    os.makedirs(changed)
    header = open(os.path.join(ROOT, "sdk", "EuroScopePlugIn.h"), encoding="utf-8").read()
    if CHANGED_BODY[0] not in header:
        return [f"the comparison's test: sdk/EuroScopePlugIn.h has no `{CHANGED_BODY[0]}` to change"]
    with open(os.path.join(changed, "EuroScopePlugIn.h"), "w", encoding="utf-8") as f:
        f.write(header.replace(CHANGED_BODY[0], CHANGED_BODY[1]))
    flags = compiler_flags(t.clang, changed, deps)
    theirs, _ = compile_plugin(t, flags, os.path.join(build, "changed-obj"), jobs)
    found = compare_objects(t.objdump, t.undname, ours, theirs, "changed layer")
    named = [p for p in found if CHANGED_REACHES in p.split("\n", 1)[0]]
    if not named:
        return ["the comparison's test: with CController::IsValid changed in a copy of our layer, "
                f"the comparison does not name {CHANGED_REACHES}"
                + (":\n" + "\n".join(found) if found else " (it finds no difference at all)")]
    # Only the objects of sources that handle controllers can differ: a difference in any other is
    # the comparison's own noise, which would fail every comparison with the SDK.
    def handles_controllers(source):
        text = open(os.path.join(ROOT, source), encoding="utf-8").read()
        return re.search(r"\bCController\b|ControllerMyself|ControllerSelect", text) is not None

    noise = [p for p in found if not handles_controllers(p.split(":", 1)[0])]
    if noise:
        return ["the comparison's test: objects that the change cannot reach differ:\n"
                + "\n".join(noise)]
    print(f"check-msvc-abi: the comparison's test: with one inline body changed in a copy of our "
          f"layer, the comparison fails and names {len(found)} function(s), "
          f"{CHANGED_REACHES} among them:")
    for p in found:
        first = p.split("\n", 1)[0]
        print("    " + (first if len(first) <= 110 else first[:107] + "..."))
    return []


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sdk-dir", help="the SDK's folder, whose EuroScopePlugIn.h to check and "
                                          "compare with our layer")
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build", "msvc-abi"))
    parser.add_argument("--write-def", action="store_true",
                        help="write sdk/EuroScopePlugInDll.def from names.txt, then check")
    args = parser.parse_args()
    if args.write_def:
        write_def()

    sdk_dir = os.path.abspath(args.sdk_dir) if args.sdk_dir else None
    if sdk_dir and not os.path.isfile(os.path.join(sdk_dir, "EuroScopePlugIn.h")):
        fail_setup(f"{sdk_dir}: no EuroScopePlugIn.h there")
    t = Tools()
    jobs = max(1, int(os.environ.get("JOBS", "") or os.cpu_count() or 1))

    build = os.path.abspath(args.build_dir)
    shutil.rmtree(build, ignore_errors=True)
    os.makedirs(build)
    # nlohmann/json alone: the build machine's /usr/include would bring its C library's headers.
    deps = os.path.join(build, "include")
    os.makedirs(deps)
    os.symlink("/usr/include/nlohmann", os.path.join(deps, "nlohmann"))

    layer = os.path.join(ROOT, "sdk")
    problems, ours, needed = check_header(t, layer, os.path.join(build, "ours"), deps, jobs)
    if problems:
        fail_with(problems, "from the client's interface")
    print(f"check-msvc-abi: {len(ours)} sources compile; the 4 vtables, the 2 entry points, "
          f"the {len(needed)} members the plug-in needs, the sizes of the interface's classes and "
          f"its constants are the client's; {os.path.relpath(DEF_FILE, ROOT)} gives every name "
          "the plug-in imports; the simulated client exports every member")

    if sdk_dir is None:
        print("check-msvc-abi: no SDK folder (EUROSCOPE_SDK_DIR): the object code against our "
              "layer cannot be compared with the object code against the SDK's header")
        problems = test_comparison(t, ours, build, deps, jobs)
        if problems:
            fail_with(problems, "in the comparison's own test")
        return

    problems, theirs, _ = check_header(t, sdk_dir, os.path.join(build, "sdk"), deps, jobs)
    if problems:
        fail_with(problems, "from the client's interface in the SDK's header")
    problems = compare_objects(t.objdump, t.undname, ours, theirs, "SDK")
    if problems:
        fail_with(problems, "between the object code against our layer and against the SDK")
    functions = sum(len(object_functions(t.objdump, o)) for o in ours.values())
    print(f"check-msvc-abi: the SDK's header passes the same checks, and the object code of the "
          f"{len(ours)} objects ({functions} functions) against our layer is the same as against "
          "the SDK's header")


if __name__ == "__main__":
    main()
