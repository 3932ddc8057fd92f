#!/usr/bin/env bash
# The NuGet package for C# hosts, as far as this machine can check it
# without a NuGet client or .NET on Windows: its parts, its manifest and its
# build step (check_nupkg.py), and the C# declarations taken out of the
# package, compiled with mono's compiler and run by the C# host against
# the POSIX build of the library.
#   check_nupkg.sh PACKAGE.nupkg LIBRARY.so
set -euo pipefail
package=$1 library=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
python3 "$here/check_nupkg.py" "$package" "$root" || status=1

# What a PackageReference project compiles: contentFiles/cs/any/.
mkdir -p "$scratch/hosts/csharp"
unzip -q -p "$package" contentFiles/cs/any/Quelbrand.cs >"$scratch/hosts/csharp/Quelbrand.cs"
HOSTS=$scratch/hosts "$root/tests/hosts/run_host.sh" csharp "$library" || status=1
exit "$status"
