#!/usr/bin/env bash
# Writes the release kit's THIRD-PARTY-NOTICES.txt from the linker's maps of
# the files it ships (the Windows build writes NAME.map beside each). Every
# part of another project that the linker took in is looked up below, and
# the notice its licence asks for in a binary is carried once, naming the
# kit files that hold it. A part without a rule stops the kit, so that
# nothing ships without its notice; a notice whose part is no longer linked
# is left out.
#   tools/third-party-notices.sh KIT-FILE=MAP... >THIRD-PARTY-NOTICES.txt
# The rules follow the toolchain's own statements of its terms, in
# /usr/share/doc/mingw-w64-*-dev/copyright and gcc-mingw-w64-base/copyright.
set -euo pipefail
notices=$(cd "$(dirname "$0")/notices" && pwd)

# "ARCHIVE MEMBER" for each archive member the linker took in, and
# "FILE -" for each file it loaded by name.
linked_parts() {  # MAP
  sed -n '/^Archive member included/,/^Discarded input sections/p' "$1" |
    sed -En 's/^(\S+)\(([^)]+)\)$/\1 \2/p'
  sed -En 's/^LOAD (\S+\.(o|obj|res|def))$/\1 -/p' "$1"
}

# The notice files (names in tools/notices/) one part needs; none for this
# project's own parts and for GCC's runtime, which is under the GPL 3 with
# the GCC Runtime Library Exception 3.1 and asks for no notice in a program
# compiled with GCC. Fails for a part it has no rule for.
notices_of() {  # PATH MEMBER
  local path=$1 member=$2
  case "$path" in
    CMakeFiles/* | */CMakeFiles/* | libquelbrand_*.a | */libquelbrand_*.a | *.def) return ;;
    */lib/gcc/*-w64-mingw32/*/libgcc.a | */lib/gcc/*-w64-mingw32/*/libgcc_eh.a | \
      */lib/gcc/*-w64-mingw32/*/libstdc++.a | */lib/gcc/*-w64-mingw32/*/libsupc++.a | \
      */lib/gcc/*-w64-mingw32/*/crtbegin.o | */lib/gcc/*-w64-mingw32/*/crtend.o) return ;;
    *-w64-mingw32/lib/*/libpthread.a | *-w64-mingw32/lib/libpthread.a | \
      *-w64-mingw32/lib/*/libwinpthread.a | *-w64-mingw32/lib/libwinpthread.a)
      echo winpthreads ;;
    *-w64-mingw32/lib/*libmingwex.a)
      # The members are named after their sources, behind the library's name.
      case "${member#*libmingwex_a-}" in
        qnan.o | strtodnrp.o) echo mingw-w64-runtime gdtoa-david-gay ;;
        dmisc.o | dtoa.o | g__fmt.o | g_dfmt.o | g_ffmt.o | g_xfmt.o | gdtoa.o | gethex.o | \
          gmisc.o | hd_init.o | hexnan.o | misc.o | smisc.o | strtodg.o | strtof.o | strtopx.o | \
          sum.o | ulp.o | mingw_snprintf.o | mingw_pformat.o) echo mingw-w64-runtime gdtoa ;;
        # Parts under notices of their own that no rule carries yet.
        s_erf.o | sf_erf.o | e_fmod*.o | e_pow*.o | e_remainder*.o | getopt.o | strtok_r.o)
          return 1 ;;
        *) echo mingw-w64-runtime ;;
      esac ;;
    *-w64-mingw32/lib/*) echo mingw-w64-runtime ;;
    *) return 1 ;;
  esac
}

declare -A holders  # notice -> the kit files that hold its part
for pair in "$@"; do
  file=${pair%%=*} map=${pair#*=}
  [ -s "$map" ] || { echo "third-party-notices: no link map $map for $file" >&2; exit 1; }
  while read -r path member; do
    if ! needed=$(notices_of "$path" "$member"); then
      echo "third-party-notices: no rule for $(basename "$path")($member) in $file;" \
           "add its notice to tools/notices/ and a rule here" >&2
      exit 1
    fi
    for notice in $needed; do
      [[ " ${holders[$notice]:-} " == *" $file "* ]] || holders[$notice]+=" $file"
    done
  done < <(linked_parts "$map")
done

cat <<'TEXT'
Third-party notices

Quelbrand is under the MIT licence (LICENSE). Its DLLs and tools hold parts
of the MinGW-w64 runtime and of GCC's runtime libraries, linked in when they
were built. The notices that those parts ask for in a binary follow, each
with the files of this kit that hold it.

GCC's runtime libraries (libgcc, libstdc++) are under the GNU GPL version 3
with the GCC Runtime Library Exception 3.1, which asks for no notice in a
program compiled with GCC; the parts of the MinGW-w64 runtime in the public
domain ask for none either.
TEXT
declare -A titles=(
  [mingw-w64-runtime]="MinGW-w64 runtime"
  [gdtoa]="gdtoa, the MinGW-w64 runtime's number conversions"
  [gdtoa-david-gay]="gdtoa: strtodnrp and qnan"
  [winpthreads]="winpthreads, the MinGW-w64 POSIX threads library"
)
for notice in mingw-w64-runtime gdtoa gdtoa-david-gay winpthreads; do
  [ -n "${holders[$notice]:-}" ] || continue
  printf '\n\n%s\n%s\nIn:%s\n\n' "${titles[$notice]}" "$(printf '=%.0s' {1..76})" "${holders[$notice]}"
  cat "$notices/$notice.txt"
done
