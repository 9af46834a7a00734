# The installed program run as a user who may not write it (see installed_tmux.sh).
add_test(NAME tmux_installed_user
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/tmux/installed_tmux.sh ${CMAKE_BINARY_DIR} ${CMAKE_COMMAND})
set_tests_properties(tmux_installed_user PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
