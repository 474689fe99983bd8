# Building a handset plug-in.
#
# qel_plugin(NAME SOURCES src... [LIBS lib...] [OUTPUT_DIR dir])
#   Builds NAME as a loadable module libNAME.so in MsMngPlugs/ (or OUTPUT_DIR)
#   that exports exactly the five MsPlug_ entry points: hidden visibility, the
#   version script msoth/msplug.map (so a static build of shared objects inside
#   never clashes with the same names exported by GsmAtBase), and a run path of
#   $ORIGIN (connection libraries beside it) and $ORIGIN/.. (Bedrock). The
#   file name is the one the loader maps "MsMngPlugs\\NAME.dll" to.
set(QEL_PLUGIN_MAP ${CMAKE_CURRENT_LIST_DIR}/../msoth/msplug.map)

function(qel_plugin name)
  cmake_parse_arguments(P "" "OUTPUT_DIR" "SOURCES;LIBS" ${ARGN})
  if(NOT P_OUTPUT_DIR)
    set(P_OUTPUT_DIR ${QEL_PLUGS})
  endif()
  add_library(${name} MODULE ${P_SOURCES})
  target_link_libraries(${name} PRIVATE Bedrock ${P_LIBS})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${P_OUTPUT_DIR}
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "\$ORIGIN;\$ORIGIN/.."
    INSTALL_RPATH "\$ORIGIN;\$ORIGIN/.."
    LINK_DEPENDS ${QEL_PLUGIN_MAP})
  target_link_options(${name} PRIVATE "LINKER:--version-script=${QEL_PLUGIN_MAP}")
endfunction()

# Test-only connection libraries and plug-ins go here, never into MsMngPlugs/:
# tests copy them into a working folder of their own.
set(QEL_TESTPLUGS ${CMAKE_BINARY_DIR}/testplugs)
