# The help database SAAHILFE.HLP, built from the help source with the
# program's own "helpdb" command and placed beside the program.
set(WOLBRIN_HELP_SOURCE ${CMAKE_SOURCE_DIR}/data/help/saahilfe.txt)
set(WOLBRIN_HELP_FILE ${CMAKE_BINARY_DIR}/SAAHILFE.HLP)
add_custom_command(
  OUTPUT ${WOLBRIN_HELP_FILE}
  COMMAND $<TARGET_FILE:wolbrin> helpdb ${WOLBRIN_HELP_SOURCE} ${WOLBRIN_HELP_FILE}
  DEPENDS wolbrin ${WOLBRIN_HELP_SOURCE}
  COMMENT "Building the help database SAAHILFE.HLP"
  VERBATIM)
add_custom_target(wolbrin_help ALL DEPENDS ${WOLBRIN_HELP_FILE})
