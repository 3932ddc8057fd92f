# The module definition at the top of the tree names each export as
#   Name = Name@N @ordinal
# (the plain export, the stdcall symbol behind it, its ordinal). Import
# libraries want other forms of the same list, written here into the build
# folder:
#   Quelbrand-decorated.def  "Name@N @ordinal": for dlltool -k on 32-bit x86,
#                             so that a host's _Name@N resolves to the plain export
#   Quelbrand-plain.def      "Name @ordinal": x86-64 has no stdcall decoration;
#                             the 64-bit DLL is linked with it, and its import
#                             libraries are made from it
# Every line must be understood: a line of any other shape stops the
# configuration, so that an export can never be dropped without a word.
function(quelbrand_module_definitions source)
  file(STRINGS ${source} lines)
  set(decorated "")
  set(plain "")
  set(count 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*$" OR line MATCHES "^[ \t]*;")
      continue()
    elseif(line MATCHES "^(LIBRARY|EXPORTS)( |$)")
      string(APPEND decorated "${line}\n")
      string(APPEND plain "${line}\n")
    elseif(line MATCHES "^[ \t]+([A-Za-z_][A-Za-z0-9_]*) = ([A-Za-z_][A-Za-z0-9_]*)@([0-9]+) @([0-9]+)[ \t]*$")
      if(NOT CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2)
        message(FATAL_ERROR "${source}: export ${CMAKE_MATCH_1} is bound to another symbol, ${CMAKE_MATCH_2}")
      endif()
      string(APPEND decorated "    ${CMAKE_MATCH_1}@${CMAKE_MATCH_3} @${CMAKE_MATCH_4}\n")
      string(APPEND plain "    ${CMAKE_MATCH_1} @${CMAKE_MATCH_4}\n")
      math(EXPR count "${count} + 1")
    else()
      message(FATAL_ERROR "${source}: cannot read the line \"${line}\"; "
                          "exports are written \"    Name = Name@N @ordinal\"")
    endif()
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "${source}: no exports found")
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/Quelbrand-decorated.def "${decorated}")
  file(WRITE ${CMAKE_BINARY_DIR}/Quelbrand-plain.def "${plain}")
endfunction()
