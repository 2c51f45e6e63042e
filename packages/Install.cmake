# Installation: the packages under <prefix>/lib (the earlier edition under lib/earlier), the
# headers under include/norvanta with the source tree's folders, and a CMake package
# configuration, so that an application outside this tree builds with find_package(Norvanta)
# and links Norvanta::norvanta (or Norvanta::norvanta_earlier).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(NORVANTA_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/norvanta)
set(NORVANTA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Norvanta)

set(installed rtl60 vcl60)
foreach(package indy60 DralValWin norvanta)
    if(TARGET ${package})
        list(APPEND installed ${package})
    endif()
endforeach()

# Every package finds the packages it requires beside itself once installed.
foreach(package IN LISTS installed)
    set_target_properties(${package} PROPERTIES INSTALL_RPATH "$ORIGIN")
endforeach()
target_include_directories(rtl60 INTERFACE $<INSTALL_INTERFACE:${NORVANTA_INSTALL_INCLUDEDIR}>)
if(TARGET norvanta AND TARGET DralValWin)
    # The log window's header names the keeper's class when the keeper is there.
    target_compile_definitions(norvanta INTERFACE NORVANTA_HAVE_VALWIN)
endif()

install(TARGETS ${installed} EXPORT NorvantaTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(TARGET norvanta_earlier)
    install(TARGETS norvanta_earlier EXPORT NorvantaTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/earlier)
endif()

foreach(dir platform/rtl platform/vcl platform/indy logging udp displays rowview valwin about
            packages)
    if(EXISTS ${PROJECT_SOURCE_DIR}/${dir})
        install(DIRECTORY ${PROJECT_SOURCE_DIR}/${dir}/
            DESTINATION ${NORVANTA_INSTALL_INCLUDEDIR}/${dir}
            FILES_MATCHING PATTERN "*.h")
    endif()
endforeach()

install(EXPORT NorvantaTargets NAMESPACE Norvanta:: DESTINATION ${NORVANTA_CMAKE_DIR})
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/NorvantaConfig.cmake @ONLY CONTENT
"# Norvanta: component packages and the platform they run on.
#   Norvanta::norvanta          the main package, current edition (requires DralValWin)
#   Norvanta::norvanta_earlier  the main package, earlier edition (lib/earlier)
#   Norvanta::DralValWin        the window placement package
#   Norvanta::vcl60, Norvanta::rtl60, Norvanta::indy60   the platform's packages
include(CMakeFindDependencyMacro)
find_dependency(Threads)
include(\${CMAKE_CURRENT_LIST_DIR}/NorvantaTargets.cmake)
")
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/NorvantaConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/NorvantaConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/NorvantaConfigVersion.cmake
    DESTINATION ${NORVANTA_CMAKE_DIR})
