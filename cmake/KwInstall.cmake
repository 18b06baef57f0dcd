# Install rules: libvxOrv.so in the library directory, the public headers
# (with the generated vxOrvVersion.h) under include/vxorv/, a CMake package (find_package(vxOrv): vxOrv::vxOrv for
# hosts that link, vxOrv::headers for provider modules and for hosts that load
# the library with dlopen) and vxorv.pc. The foundation and runtime headers
# stay private.
include(CMakePackageConfigHelpers)

set(kw_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vxOrv)
set(kw_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

file(GLOB kw_install_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/*.h)
install(FILES ${kw_install_headers} ${KW_VERSION_HEADER}
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vxorv)
install(TARGETS vxOrv vxOrv_headers EXPORT vxOrvTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT vxOrvTargets NAMESPACE vxOrv:: DESTINATION ${kw_cmake_dir})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vxOrvConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vxOrvConfig.cmake INSTALL_DESTINATION ${kw_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vxOrvConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vxOrvConfig.cmake ${PROJECT_BINARY_DIR}/vxOrvConfigVersion.cmake
  DESTINATION ${kw_cmake_dir})

# The .pc file finds the prefix from its own place, so that an installed tree
# can be moved (or installed with --prefix or DESTDIR) and still be found.
if(IS_ABSOLUTE ${kw_pkgconfig_dir})
  set(KW_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH kw_up /root/${kw_pkgconfig_dir} /root)
  string(REGEX REPLACE "/$" "" kw_up "${kw_up}")
  set(KW_PC_PREFIX "\${pcfiledir}/${kw_up}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${dir}})
    set(KW_PC_${dir} ${CMAKE_INSTALL_${dir}})
  else()
    set(KW_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/vxorv.pc.in ${PROJECT_BINARY_DIR}/vxorv.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vxorv.pc DESTINATION ${kw_pkgconfig_dir})
