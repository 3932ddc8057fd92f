# quelbrand_private_runtime_folder(TEST...): each test gets a folder of its
# own as XDG_RUNTIME_DIR, under which the library makes the machine-wide
# names it shares with every process of the user (the log's mutex). No other
# process, another suite or a program of the user's, can then take them
# while the test runs and change what it sees.
function(quelbrand_private_runtime_folder)
  foreach(test IN LISTS ARGN)
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/runtime/${test})
    file(MAKE_DIRECTORY ${folder})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT XDG_RUNTIME_DIR=${folder})
  endforeach()
endfunction()
