# Packaging of the SDK: versioned shared libraries, `cmake --install` into a prefix with the public
# headers under include/vorta/, pkg-config files and the CMake package `find_package(vorta)`.
# Included once at the end of the top-level CMakeLists.txt, when every module has made its targets.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Every shared library of the tree carries the interface version in its file name and SONAME
# (libvorta_ext.so.1 -> libvorta_ext.so.1.0.0); installed, the libraries find each other beside
# themselves.
function(vorta_version_shared_libraries dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
      set_target_properties(${t} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
                                            INSTALL_RPATH "$ORIGIN")
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    vorta_version_shared_libraries(${sub})
  endforeach()
endfunction()

# vorta_pkg_config(name library requires description): writes and installs <name>.pc.
function(vorta_pkg_config name lib requires description)
  set(VORTA_PC_NAME ${name})
  set(VORTA_PC_LIB ${lib})
  set(VORTA_PC_REQUIRES "${requires}")
  set(VORTA_PC_DESCRIPTION "${description}")
  file(RELATIVE_PATH VORTA_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" VORTA_PC_TO_PREFIX "${VORTA_PC_TO_PREFIX}")
  configure_file(${CMAKE_SOURCE_DIR}/cmake/package/vorta.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${name}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

function(vorta_install_package)
  vorta_version_shared_libraries(${CMAKE_SOURCE_DIR})

  # What an application links and what those libraries load in turn (the player, the format
  # converter, the IVS and vendor type libraries are not called by applications directly).
  set(libs vorta_nxo vorta_win vorta_streamparser vorta_core vorta_player vorta_converter vorta_ivs
           vorta_vendortype vorta_ext)
  foreach(lib IN LISTS libs)
    if(NOT TARGET ${lib})
      message(STATUS "install: ${lib} is not part of this build; no SDK package is installed")
      return()
    endif()
  endforeach()
  install(TARGETS ${libs} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(TARGET vorta-probe)
    set_target_properties(vorta-probe PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    install(TARGETS vorta-probe RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()

  # The headers an application includes, all below include/vorta/ (the include directory the
  # package and the pkg-config files give): #include <Vorta_Ext.h>, <vwin/Windows.h>, ...
  set(incdir ${CMAKE_INSTALL_INCLUDEDIR}/vorta)
  install(FILES
    ${CMAKE_SOURCE_DIR}/include/Vorta_Ext.h
    ${CMAKE_SOURCE_DIR}/platform/coresdk/include/Vorta_Core.h
    ${CMAKE_SOURCE_DIR}/platform/coresdk/include/Vorta_Sim.h
    ${CMAKE_SOURCE_DIR}/platform/coresdk/include/Vorta_SimPattern.h
    ${CMAKE_SOURCE_DIR}/streamparser/include/ZStreamParser.h
    ${CMAKE_SOURCE_DIR}/streamparser/include/H264ParserLib.h
    DESTINATION ${incdir})
  install(FILES ${CMAKE_SOURCE_DIR}/platform/win/include/vwin/Windows.h DESTINATION ${incdir}/vwin)
  install(FILES ${CMAKE_SOURCE_DIR}/platform/nxo/include/nxo/nxo_log.h
                ${CMAKE_SOURCE_DIR}/platform/nxo/include/nxo/nxo_export.h
          DESTINATION ${incdir}/nxo)

  # The example programs with their out-of-tree CMake project (examples/standalone).
  if(EXISTS ${CMAKE_SOURCE_DIR}/examples)
    install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/common ${CMAKE_SOURCE_DIR}/examples/standalone
            DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
    file(GLOB example_sources ${CMAKE_SOURCE_DIR}/examples/*.c ${CMAKE_SOURCE_DIR}/examples/README.md)
    install(FILES ${example_sources} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  endif()

  # pkg-config: one file per library an application links.
  vorta_pkg_config(vorta-ext vorta_ext vorta-win
    "Media extension library: live view, playback, download, recording, voice, tours, PTZ (Vorta_Ext.h)")
  vorta_pkg_config(vorta-core vorta_core ""
    "Core SDK with the embedded platform emulator (Vorta_Core.h, Vorta_Sim.h, Vorta_SimPattern.h)")
  vorta_pkg_config(vorta-streamparser vorta_streamparser "" "Stream parser of camera streams (ZStreamParser.h)")
  vorta_pkg_config(vorta-win vorta_win "" "Windows as in-process surfaces, drawing and threads (vwin/Windows.h)")
  vorta_pkg_config(vorta-nxo vorta_nxo "" "Base library of the SDK; its log reaches the application (nxo/nxo_log.h)")

  # The CMake package: imported targets vorta::ext, vorta::core, ... (see vortaConfig.cmake.in).
  set(cmakedir ${CMAKE_INSTALL_LIBDIR}/cmake/vorta)
  configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/package/vortaConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/vortaConfig.cmake INSTALL_DESTINATION ${cmakedir})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vortaConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vortaConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/vortaConfigVersion.cmake
          DESTINATION ${cmakedir})
endfunction()
