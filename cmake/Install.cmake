# The installed library: the geometry and renderer (rot3d::iRotate) with the
# pixel layer it stands on (rot3d::pixels), their headers below include/rot3d,
# and a CMake package that finds Qt Gui for its user. Developer files go to
# the Development component; the programs install as Runtime.
include(CMakePackageConfigHelpers)

set(ROT3D_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/rot3d)
set(ROT3D_QT_MIN 6.2)

install(TARGETS rot3d_pixels rot3d_iRotate EXPORT rot3dTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(FILES iRotate/iRotate.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rot3d/iRotate COMPONENT Development)
install(FILES pixels/Types.h pixels/Errors.h pixels/CheckedArithmetic.h pixels/Graphics.h pixels/Bitmap24.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rot3d/pixels COMPONENT Development)
install(EXPORT rot3dTargets NAMESPACE rot3d:: DESTINATION ${ROT3D_CMAKE_DIR} COMPONENT Development)

configure_package_config_file(cmake/rot3dConfig.cmake.in ${PROJECT_BINARY_DIR}/rot3dConfig.cmake
  INSTALL_DESTINATION ${ROT3D_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/rot3dConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/rot3dConfig.cmake ${PROJECT_BINARY_DIR}/rot3dConfigVersion.cmake
  DESTINATION ${ROT3D_CMAKE_DIR} COMPONENT Development)
