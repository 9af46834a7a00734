# The option commands in a real terminal (see options_tmux.sh).
foreach(case palette shell)
  add_test(NAME tmux_options_${case}
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/tmux/options_tmux.sh ${case} $<TARGET_FILE:wolbrin>)
  set_tests_properties(tmux_options_${case} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endforeach()
