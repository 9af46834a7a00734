# The palette dialog in a real terminal: the choice reaches the next start.
add_test(NAME tmux_options_palette
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/tmux/options_palette.sh $<TARGET_FILE:wolbrin>)
set_tests_properties(tmux_options_palette PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
