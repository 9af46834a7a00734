# A first import, F1 on a prompt and a resize during an import, in a real
# terminal (see face_tmux.sh).
foreach(case first_import f1_prompt resize_import)
  add_test(NAME tmux_face_${case}
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/tmux/face_tmux.sh ${case} $<TARGET_FILE:wolbrin>)
  set_tests_properties(tmux_face_${case} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
endforeach()
