# Sourced by the checks that run the real DLL in a scratch deployment:
# counted verdicts, and the complete copy's name ("~qb-" and the FNV-1a
# hash of the file's name in UTF-16 units, low byte first).
passed=0 failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
}
copy_name=$(python3 -c '
h = 2166136261
for u in "Quelbrand.xml".encode("utf-16-le"):
    h = ((h ^ u) * 16777619) & 0xFFFFFFFF
print("~qb-%08x.new" % h)')
