# What the programs carry on Windows: the icon and the version in their file
# properties (a resource compiled with windres), and the subsystem: the
# windows start without a console window, novira-cli is a console program.
function(novira_windows_program target description gui)
  set(NOVIRA_RC_NAME ${target})
  set(NOVIRA_RC_FILENAME ${target}.exe)
  set(NOVIRA_RC_DESCRIPTION "${description}")
  set(NOVIRA_RC_ICON ${PROJECT_SOURCE_DIR}/packaging/windows/novira-tool.ico)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  if(gui)
    set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE TRUE)
  endif()
endfunction()

# The Qt folder (lib/cmake/Qt5 is two levels below it) and the mingw runtime
# DLLs every program needs beside it.
get_filename_component(NOVIRA_QT_PREFIX "${Qt5_DIR}/../../.." ABSOLUTE)
set(NOVIRA_MINGW_RUNTIME_DLLS)
foreach(dll libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(path "${path}" ABSOLUTE)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "the mingw runtime ${dll} was not found (${CMAKE_CXX_COMPILER})")
  endif()
  list(APPEND NOVIRA_MINGW_RUNTIME_DLLS "${path}")
endforeach()

# Built on Linux, the programs and tests run here under Wine, which sees the
# Linux file system as drive Z:. CTest runs every test through wine-run.sh.
if(CMAKE_CROSSCOMPILING)
  set(NOVIRA_HOST_PATH_PREFIX "Z:")
  set(NOVIRA_WINE_PREFIX "${PROJECT_BINARY_DIR}/wineprefix")
  set(dirs "${NOVIRA_QT_PREFIX}/bin")
  foreach(dll ${NOVIRA_MINGW_RUNTIME_DLLS})
    get_filename_component(dir "${dll}" DIRECTORY)
    list(APPEND dirs "${dir}")
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  list(TRANSFORM dirs PREPEND "Z:")
  string(JOIN ";" NOVIRA_WINE_DLL_PATH ${dirs})
  set(NOVIRA_WINE_QT_PLUGINS "Z:${NOVIRA_QT_PREFIX}/plugins")
  # The offscreen platform on Windows reads the fonts of one folder (no
  # fontconfig, so no alias): with Liberation Sans alone there, "Arial"
  # resolves to it as on Linux.
  file(GLOB sans /usr/share/fonts/truetype/liberation/LiberationSans-*.ttf)
  if(NOT sans)
    message(WARNING "Liberation Sans not found (Debian package fonts-liberation): the windows' "
                    "tests under Wine will lay out with another font")
  endif()
  file(COPY ${sans} DESTINATION ${PROJECT_BINARY_DIR}/wine-fonts)
  set(NOVIRA_WINE_FONTS "Z:${PROJECT_BINARY_DIR}/wine-fonts")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/wine-run.sh.in
                 ${PROJECT_BINARY_DIR}/wine-run.sh @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run.sh)
endif()

# A smaller download: the release programs are built for size (their pace is
# the serial line's), and functions and data that no program uses are left
# out (the project's libraries are linked in statically).
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG")
add_compile_options($<$<CONFIG:Release>:-ffunction-sections> $<$<CONFIG:Release>:-fdata-sections>)
add_link_options($<$<CONFIG:Release>:-Wl,--gc-sections>)
