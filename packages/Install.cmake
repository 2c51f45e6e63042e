# Installation: the packages under <prefix>/lib (the earlier edition under lib/earlier), each
# with a versioned soname (libnorvanta.so.1), stripped, its debug information beside it in
# lib/.debug; the public headers under include/norvanta with the source tree's folders; the
# previewer, the palette tool and the monitor under bin; a CMake package configuration with the
# resource and version helpers, so that an application outside this tree builds with
# find_package(Norvanta), links Norvanta::norvanta (or Norvanta::norvanta_earlier) and embeds
# its own forms and version block; and lib/pkgconfig/norvanta.pc for builds without CMake.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(NORVANTA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Norvanta)
set(installed rtl60 vcl60 indy60 DralValWin norvanta DralSyslog DralWeb)

# Every package finds the packages it requires beside itself once installed. The soname
# carries the major version: an application built against 1.x loads any later 1.x.
foreach(package IN LISTS installed)
    set_target_properties(${package} PROPERTIES INSTALL_RPATH "$ORIGIN")
endforeach()
foreach(package IN LISTS installed ITEMS norvanta_earlier)
    set_target_properties(${package} PROPERTIES
        VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
endforeach()

install(TARGETS ${installed} EXPORT NorvantaTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS norvanta_earlier EXPORT NorvantaTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/earlier)

# The headers an application may include. The display backends' own headers and the graphics
# internals behind the canvas stay out: no application code calls them.
set(NORVANTA_PUBLIC_HEADERS
    platform/rtl/ClassBuilder.h platform/rtl/ClassCatalog.h platform/rtl/ClassRegistry.h
    platform/rtl/Collection.h platform/rtl/NameIndex.h platform/rtl/NearestNames.h
    platform/rtl/Component.h platform/rtl/DateUtils.h platform/rtl/FormParser.h
    platform/rtl/FormReader.h platform/rtl/FormText.h platform/rtl/FormWriter.h
    platform/rtl/IniFiles.h platform/rtl/Lists.h platform/rtl/MainLoop.h platform/rtl/Metrics.h
    platform/rtl/StringListItems.h
    platform/rtl/LineTap.h platform/rtl/Object.h
    platform/rtl/Packages.h platform/rtl/Resources.h platform/rtl/Streams.h
    platform/rtl/SyncObjs.h platform/rtl/SysUtils.h platform/rtl/System.h platform/rtl/Thread.h
    platform/rtl/Liveness.h platform/rtl/UniqueFd.h
    platform/rtl/VersionInfo.h
    platform/vcl/Backend.h platform/vcl/Bitmap.h platform/vcl/Canvas.h
    platform/vcl/CanvasStateSaver.h platform/vcl/Colors.h
    platform/vcl/ComCtrls.h platform/vcl/Controls.h platform/vcl/Dialogs.h
    platform/vcl/ExtCtrls.h platform/vcl/Forms.h platform/vcl/Geometry.h
    platform/vcl/Graphics.h platform/vcl/GraphicsObjects.h
    platform/vcl/PaintPacer.h platform/vcl/PaintRegion.h
    platform/vcl/Palette.h platform/vcl/Picture.h platform/vcl/ScrollBar.h
    platform/vcl/ScrollingList.h
    platform/vcl/StdCtrls.h
    platform/indy/IdUDPBase.h
    logging/DayFile.h logging/DaySink.h logging/Drallog.h logging/Log.h logging/LogMetrics.h
    logging/LogQueue.h logging/Logmsg.h logging/Logthread.h
    logging/FreshLines.h logging/PendingTexts.h
    udp/Dralrxqueue.h udp/Dralrxslots.h udp/Dralsockethandle.h udp/Dralsockethandles.h
    udp/Draludplistener.h udp/Draludpsvr.h udp/UdpMetrics.h udp/Draludpaddress.h udp/Draludpgroups.h
    displays/Compass.h displays/Led.h displays/Vectors.h
    rowview/Dralview.h
    valwin/Valwin.h
    about/About.h
    syslog/Syslog.h syslog/Syslogmsg.h syslog/SyslogMetrics.h
    web/Websvr.h
    packages/UnitStart.h
    packages/earlier/Drallog.h packages/earlier/Log.h packages/earlier/Logthread.h)
foreach(header IN LISTS NORVANTA_PUBLIC_HEADERS)
    get_filename_component(dir ${header} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${NORVANTA_INSTALL_INCLUDEDIR}/${dir})
endforeach()

install(EXPORT NorvantaTargets NAMESPACE Norvanta:: DESTINATION ${NORVANTA_CMAKE_DIR})
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/NorvantaConfig.cmake @ONLY CONTENT
"# Norvanta: component packages and the platform they run on.
#   Norvanta::norvanta          the main package, current edition (requires DralValWin)
#   Norvanta::norvanta_earlier  the main package, earlier edition (lib/earlier)
#   Norvanta::DralValWin        the window placement package
#   Norvanta::DralSyslog        the syslog forwarder's package
#   Norvanta::DralWeb           the web server's package (metrics, live page, pictures)
#   Norvanta::vcl60, Norvanta::rtl60, Norvanta::indy60   the platform's packages
# and the helpers for an application's own target:
#   norvanta_embed_resources(<target> FORMS <form file>...)   its form files, each found by
#       the class it holds; TYPE <type> NAME <name> FILE <file> groups for other resources
#   norvanta_version_info(<target> PRODUCT_NAME ... PRODUCT_VERSION ... FILE_VERSION ...)
include(CMakeFindDependencyMacro)
find_dependency(Threads)
include(\${CMAKE_CURRENT_LIST_DIR}/NorvantaTargets.cmake)
include(\${CMAKE_CURRENT_LIST_DIR}/NorvantaResources.cmake)
include(\${CMAKE_CURRENT_LIST_DIR}/NorvantaVersionInfo.cmake)
")
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/NorvantaConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/NorvantaConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/NorvantaConfigVersion.cmake
    DESTINATION ${NORVANTA_CMAKE_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/cmake/Resources.cmake
    DESTINATION ${NORVANTA_CMAKE_DIR} RENAME NorvantaResources.cmake)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/VersionInfo.cmake
    DESTINATION ${NORVANTA_CMAKE_DIR} RENAME NorvantaVersionInfo.cmake)

# pkg-config: the same packages for a build without CMake, relocatable with the prefix.
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/norvanta.pc @ONLY CONTENT
"prefix=\${pcfiledir}/../..
libdir=\${prefix}/@CMAKE_INSTALL_LIBDIR@
includedir=\${prefix}/@NORVANTA_INSTALL_INCLUDEDIR@

Name: norvanta
Description: Norvanta components (log, UDP server, compass, LED, row view, About box) and the platform they run on
Version: @PROJECT_VERSION@
Cflags: -std=c++20 -I\${includedir}
Libs: -L\${libdir} -Wl,-rpath,\${libdir} -lnorvanta -lDralValWin -lvcl60 -lrtl60 -pthread
")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/norvanta.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Stripped libraries and programs, each with its debug information in .debug/<file>.debug beside
# it, where gdb finds it through the file's debug link. Added once every folder has added its
# programs, so that this step runs after they are installed.
function(_norvanta_install_split_debug)
    set(files "")
    foreach(target rtl60 vcl60 indy60 DralValWin norvanta DralSyslog)
        list(APPEND files "${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${target}>")
    endforeach()
    list(APPEND files "${CMAKE_INSTALL_LIBDIR}/earlier/$<TARGET_FILE_NAME:norvanta_earlier>")
    foreach(target norvanta_palette norvanta_view monitor)
        if(TARGET ${target})
            list(APPEND files "${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>")
        endif()
    endforeach()
    install(CODE "set(NV_SPLIT_FILES \"${files}\")
        set(NV_OBJCOPY \"${CMAKE_OBJCOPY}\")
        include(\"${PROJECT_SOURCE_DIR}/cmake/SplitDebug.cmake\")")
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _norvanta_install_split_debug)
