#!/usr/bin/env python3
"""What a NuGet client reads of the package, checked without one.

The package is a zip of parts with a content type each, found through its
relationships; its manifest parses and names what the package holds; its
build step copies files the package holds, the DLL of each width into the
folder of that width; the DLLs under runtimes/ are of the width their
folder names; the C# declarations, the licence and the release notes are
the tree's own.
  check_nupkg.py PACKAGE.nupkg ROOT
"""
import posixpath
import re
import struct
import sys
import zipfile
import xml.etree.ElementTree as ElementTree

NUSPEC = "{http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd}"
RELATIONSHIPS = "{http://schemas.openxmlformats.org/package/2006/relationships}"
CONTENT_TYPES = "{http://schemas.openxmlformats.org/package/2006/content-types}"
MSBUILD = "{http://schemas.microsoft.com/developer/msbuild/2003}"
MANIFEST_TYPE = "http://schemas.microsoft.com/packaging/2010/07/manifest"
PROPERTIES_TYPE = ("http://schemas.openxmlformats.org/package/2006/relationships/"
                   "metadata/core-properties")
# The PE machine field of each width.
MACHINES = {"x86": 0x014C, "x64": 0x8664}
REQUIRED = [
    "Quelbrand.nuspec", "[Content_Types].xml", "_rels/.rels",
    "runtimes/win-x86/native/Quelbrand.dll", "runtimes/win-x64/native/Quelbrand.dll",
    "contentFiles/cs/any/Quelbrand.cs", "content/Quelbrand.cs", "build/Quelbrand.targets",
    "LICENSE.txt", "THIRD-PARTY-NOTICES.txt", "readme.md",
]


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def expect(self, holds, what):
        if holds:
            self.passed += 1
        else:
            self.failed += 1
            print("FAIL: " + what)
        return holds


def parse(package, name, checks):
    """The part's XML tree, or None (a failure) when it is missing or bad."""
    try:
        return ElementTree.fromstring(package.read(name))
    except (KeyError, ElementTree.ParseError) as error:
        checks.expect(False, "%s does not parse: %s" % (name, error))
        return None


def machine(image):
    """The machine field of a PE image's file header, or None."""
    if len(image) < 0x40 or image[:2] != b"MZ":
        return None
    header = struct.unpack_from("<I", image, 0x3C)[0]
    if image[header:header + 4] != b"PE\0\0":
        return None
    return struct.unpack_from("<H", image, header + 4)[0]


def check_zip(package, names, checks):
    checks.expect(package.testzip() is None, "an entry's CRC does not match its bytes")
    checks.expect(len(names) == len(set(names)), "an entry name is there twice")
    checks.expect(not [n for n in names if n.endswith("/")],
                  "the zip has folder entries, which a client takes as parts")
    missing = [n for n in REQUIRED if n not in names]
    checks.expect(not missing, "the package lacks " + ", ".join(missing))


def check_content_types(package, names, checks):
    types = parse(package, "[Content_Types].xml", checks)
    if types is None:
        return
    defaults = {d.get("Extension").lower() for d in types.iter(CONTENT_TYPES + "Default")}
    overrides = {o.get("PartName") for o in types.iter(CONTENT_TYPES + "Override")}
    untyped = [n for n in names if n != "[Content_Types].xml"
               and "/" + n not in overrides
               and posixpath.splitext("x" + posixpath.basename(n))[1][1:].lower() not in defaults]
    checks.expect(not untyped, "parts without a content type: " + ", ".join(untyped))


def check_relationships(package, names, checks):
    relationships = parse(package, "_rels/.rels", checks)
    if relationships is None:
        return
    targets = {}
    for relationship in relationships.iter(RELATIONSHIPS + "Relationship"):
        targets.setdefault(relationship.get("Type"), []).append(relationship.get("Target"))
    ids = [r.get("Id") for r in relationships.iter(RELATIONSHIPS + "Relationship")]
    checks.expect(len(ids) == len(set(ids)) and all(ids), "relationship ids are not unique")
    checks.expect(targets.get(MANIFEST_TYPE) == ["/Quelbrand.nuspec"],
                  "the manifest relationship leads to %s" % targets.get(MANIFEST_TYPE))
    properties = targets.get(PROPERTIES_TYPE, [])
    if checks.expect(len(properties) == 1 and properties[0].lstrip("/") in names,
                     "the core-properties relationship leads to %s" % properties):
        parse(package, properties[0].lstrip("/"), checks)


def first_changelog_section(root):
    with open(root + "/CHANGELOG.md", encoding="utf-8") as changelog:
        sections = re.split(r"^## .*\n", changelog.read(), flags=re.M)
    return sections[1].strip()


def version_of(root):
    with open(root + "/CMakeLists.txt", encoding="utf-8") as cmake:
        return re.search(r"^project\(Quelbrand VERSION ([0-9.]+)", cmake.read(), re.M).group(1)


def check_nuspec(package, names, root, checks):
    nuspec = parse(package, "Quelbrand.nuspec", checks)
    if nuspec is None:
        return
    metadata = nuspec.find(NUSPEC + "metadata")
    if not checks.expect(metadata is not None, "the nuspec has no metadata in its namespace"):
        return

    def text(tag):
        element = metadata.find(NUSPEC + tag)
        return "" if element is None or element.text is None else element.text.strip()

    checks.expect(text("id") == "Quelbrand", "the package id is '%s'" % text("id"))
    checks.expect(text("version") == version_of(root),
                  "the package version %s is not the build's %s" % (text("version"), version_of(root)))
    for tag in ("authors", "description", "projectUrl"):
        checks.expect(text(tag) != "", "the nuspec has no " + tag)
    license = metadata.find(NUSPEC + "license")
    checks.expect(license is not None and license.get("type") == "expression" and
                  license.text == "MIT", "the licence is not the expression MIT")
    repository = metadata.find(NUSPEC + "repository")
    checks.expect(repository is not None and repository.get("type") == "git" and
                  repository.get("url") and re.fullmatch("[0-9a-f]{40}", repository.get("commit") or ""),
                  "the repository names no git address and commit")
    checks.expect(text("readme") in names, "the readme '%s' is not in the package" % text("readme"))
    checks.expect(text("releaseNotes") == first_changelog_section(root),
                  "the release notes are not the changelog's newest section as written")
    includes = [f.get("include") for f in metadata.iter(NUSPEC + "files")]
    checks.expect(includes and all(("contentFiles/" + i) in names for i in includes),
                  "the contentFiles entries %s name files the package lacks" % includes)
    checks.expect(all(f.get("buildAction") == "Compile" for f in metadata.iter(NUSPEC + "files")),
                  "the C# declarations are not compiled into the project")


def check_targets(package, names, checks):
    targets = parse(package, "build/Quelbrand.targets", checks)
    if targets is None:
        return
    copied = {}
    for item in targets.iter(MSBUILD + "None"):
        include = item.get("Include", "").replace("\\", "/")
        # The file's place in the package, from the targets file's folder.
        source = posixpath.normpath(include.replace("$(MSBuildThisFileDirectory)", "build/"))
        link = item.findtext(MSBUILD + "Link", "").replace("\\", "/")
        checks.expect(source in names, "the targets file copies %s, which the package lacks" % include)
        checks.expect(item.findtext(MSBUILD + "CopyToOutputDirectory") in ("PreserveNewest", "Always"),
                      "the targets file does not copy %s to the output" % include)
        copied[link] = source
    checks.expect(sorted(copied) == ["x64/Quelbrand.dll", "x86/Quelbrand.dll"],
                  "the targets file copies to %s, not x86\\ and x64\\" % sorted(copied))
    declarations = package.read("contentFiles/cs/any/Quelbrand.cs").decode("utf-8")
    for link, source in copied.items():
        width = link.split("/")[0]
        if source in names and width in MACHINES:
            checks.expect(machine(package.read(source)) == MACHINES[width],
                          "the targets file copies %s, not a DLL for %s, into %s" % (source, width, link))
        checks.expect('"%s"' % width in declarations,
                      "the C# declarations do not load from %s, where the targets file copies" % width)
    groups = [g.get("Condition", "") for g in targets.iter(MSBUILD + "ItemGroup")]
    checks.expect(all(".NETFramework" in g for g in groups),
                  "the copies are not for .NET Framework programs alone: %s" % groups)


def check_files(package, names, root, checks):
    for width, wanted in MACHINES.items():
        name = "runtimes/win-%s/native/Quelbrand.dll" % width
        if name in names:
            checks.expect(machine(package.read(name)) == wanted, name + " is not a DLL for " + width)
    with open(root + "/hosts/csharp/Quelbrand.cs", "rb") as source:
        declarations = source.read()
    for name in ("contentFiles/cs/any/Quelbrand.cs", "content/Quelbrand.cs"):
        if name in names:
            checks.expect(package.read(name) == declarations, name + " is not hosts/csharp/Quelbrand.cs")
    with open(root + "/LICENSE", "rb") as source:
        checks.expect(package.read("LICENSE.txt") == source.read(), "LICENSE.txt is not the project's")
    notices = package.read("THIRD-PARTY-NOTICES.txt").decode("utf-8")
    checks.expect("In: runtimes/win-x86/native/Quelbrand.dll runtimes/win-x64/native/Quelbrand.dll"
                  in notices, "THIRD-PARTY-NOTICES.txt lacks the MinGW-w64 runtime for both DLLs")


def main():
    path, root = sys.argv[1], sys.argv[2]
    checks = Checks()
    try:
        package = zipfile.ZipFile(path)
    except zipfile.BadZipFile as error:
        print("FAIL: %s is not a zip: %s" % (path, error))
        print("nupkg: 0 passed, 1 failed")
        return 1
    with package:
        names = package.namelist()
        check_zip(package, names, checks)
        if not checks.failed:
            check_content_types(package, names, checks)
            check_relationships(package, names, checks)
            check_nuspec(package, names, root, checks)
            check_targets(package, names, checks)
            check_files(package, names, root, checks)
    print("nupkg: %d passed, %d failed" % (checks.passed, checks.failed))
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
