#!/usr/bin/env bash
# Packs the NuGet package for C# hosts from the 32-bit and 64-bit Windows
# builds:
#   tools/nupkg.sh X86-BUILD X64-BUILD OUTPUT.nupkg
# A .nupkg is a zip in the Open Packaging Conventions: the manifest
# (Quelbrand.nuspec), the content types of its parts, the package's
# relationships and its core properties, beside the files themselves:
#   runtimes/win-x86/native/, runtimes/win-x64/native/  the DLLs, which
#       .NET programs and those that name a runtime identifier take;
#   build/Quelbrand.targets  copies both DLLs into x86\ and x64\ beside a
#       .NET Framework program, which takes nothing from runtimes/ itself;
#   contentFiles/cs/any/, content/  the C# declarations, compiled into
#       PackageReference projects and copied into packages.config ones;
#   LICENSE.txt, THIRD-PARTY-NOTICES.txt (of what is linked into the DLLs)
#       and readme.md, which the package's page shows.
# The same commit gives the same bytes, as for the kit: every entry has the
# commit's time (or SOURCE_DATE_EPOCH), fixed modes and a sorted place.
set -euo pipefail
x86=$1 x64=$2 output=$3
root=$(cd "$(dirname "$0")/.." && pwd)
id=Quelbrand
authors="the Quelbrand developers"
# The project's public addresses, which the package's page links to.
project_url=https://quelbrand.example/
repository_url=https://quelbrand.example/quelbrand.git
version=$(sed -n 's/^project(Quelbrand VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "nupkg: no version in CMakeLists.txt" >&2; exit 1; }
commit=$(git -C "$root" rev-parse HEAD)
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
package=$stage/package
mkdir -p "$package"/{_rels,build,content,contentFiles/cs/any,package/services/metadata/core-properties}
for arch in x86 x64; do
  build=$x86
  [ "$arch" = x64 ] && build=$x64
  mkdir -p "$package/runtimes/win-$arch/native"
  cp "$build/Quelbrand.dll" "$package/runtimes/win-$arch/native/"
done
cp "$root/hosts/csharp/Quelbrand.cs" "$package/contentFiles/cs/any/"
cp "$root/hosts/csharp/Quelbrand.cs" "$package/content/"
cp "$root/tools/nuget/$id.targets" "$package/build/"
cp "$root/tools/nuget/readme.md" "$package/"
cp "$root/LICENSE" "$package/LICENSE.txt"
"$root/tools/third-party-notices.sh" \
  "runtimes/win-x86/native/Quelbrand.dll=$x86/Quelbrand.dll.map" \
  "runtimes/win-x64/native/Quelbrand.dll=$x64/Quelbrand.dll.map" \
  >"$package/THIRD-PARTY-NOTICES.txt"

xml_text() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g'; }
# The release notes are the changelog's newest section: what this build
# brings over the release before it.
release_notes=$(awk '/^## / { if (seen) exit; seen = 1; next } seen' "$root/CHANGELOG.md" |
  sed -e '/./,$!d' | xml_text)
description="Records four time stamps (start, install, deadline, last backup) per product\
 group in Quelbrand.xml beside the DLL. The DLLs for 32-bit and 64-bit Windows hosts and\
 their C# declarations (Quelbrand.NativeMethods), which load the process's own width in an\
 Any CPU program."

# Clients older than the licence expression (4.9) show licenseUrl instead;
# those older than contentFiles (3.3) take content/; those older than the
# readme element (5.10) leave it out.
cat >"$package/$id.nuspec" <<NUSPEC
<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd">
  <metadata>
    <id>$id</id>
    <version>$version</version>
    <authors>$authors</authors>
    <description>$description</description>
    <license type="expression">MIT</license>
    <licenseUrl>https://licenses.nuget.org/MIT</licenseUrl>
    <projectUrl>$project_url</projectUrl>
    <repository type="git" url="$repository_url" commit="$commit" />
    <readme>readme.md</readme>
    <releaseNotes>$release_notes</releaseNotes>
    <tags>native interop pinvoke timestamps</tags>
    <contentFiles>
      <files include="cs/any/Quelbrand.cs" buildAction="Compile" />
    </contentFiles>
  </metadata>
</package>
NUSPEC

# Every part's extension has its content type; the names are fixed so that
# the bytes are too (a packing client picks a random one for these parts).
properties=package/services/metadata/core-properties/${id,,}.psmdcp
cat >"$package/$properties" <<PROPERTIES
<?xml version="1.0" encoding="utf-8"?>
<coreProperties xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns="http://schemas.openxmlformats.org/package/2006/metadata/core-properties">
  <dc:creator>$authors</dc:creator>
  <dc:description>$description</dc:description>
  <dc:identifier>$id</dc:identifier>
  <version>$version</version>
  <keywords>native interop pinvoke timestamps</keywords>
  <lastModifiedBy>tools/nupkg.sh</lastModifiedBy>
</coreProperties>
PROPERTIES
cat >"$package/_rels/.rels" <<RELS
<?xml version="1.0" encoding="utf-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
  <Relationship Type="http://schemas.microsoft.com/packaging/2010/07/manifest" Target="/$id.nuspec" Id="Rmanifest" />
  <Relationship Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="/$properties" Id="Rproperties" />
</Relationships>
RELS
{
  echo '<?xml version="1.0" encoding="utf-8"?>'
  echo '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
  echo '  <Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml" />'
  echo '  <Default Extension="psmdcp" ContentType="application/vnd.openxmlformats-package.core-properties+xml" />'
  (cd "$package" && find . -type f -name '*.*' ! -name '*.rels' ! -name '*.psmdcp') |
    sed 's/.*\.//' | LC_ALL=C sort -u |
    while read -r extension; do
      echo "  <Default Extension=\"$extension\" ContentType=\"application/octet-stream\" />"
    done
  echo '</Types>'
} >"$stage/content-types.xml"
mv "$stage/content-types.xml" "$package/[Content_Types].xml"

find "$package" -type d -exec chmod 755 {} +
find "$package" -type f -exec chmod 644 {} +
find "$package" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
mkdir -p "$(dirname "$output")"
rm -f "$output"
# -nw: "[Content_Types].xml" is a name, not a pattern.
(cd "$package" && find . -type f | sed 's|^\./||' | LC_ALL=C sort |
   TZ=UTC zip -q -X -D -9 -nw "$output" -@)
echo "nupkg: $output"
