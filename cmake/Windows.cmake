# Windows.cmake: the 32-bit Windows build: rlx420.dll (its exports named by api/rlx420.def,
# __stdcall, with an import library), the companion MQV210Jpeg.dll, and the programs that the
# Wine tests run. Configured with cmake/mingw-w64-i686.cmake by scripts/win32.sh.
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
    message(FATAL_ERROR "the Windows build is the 32-bit DLL that hosts load: use cmake/mingw-w64-i686.cmake")
endif()

# libjpeg-turbo and FreeType built for MinGW from Debian's sources (scripts/win32.sh hands over
# their paths).
find_package(JPEG REQUIRED)
find_package(Freetype REQUIRED)
find_package(Threads REQUIRED)

# zxing-cpp, of the version Debian's Linux build links, built static into the DLL: from the
# archive the repository keeps (third_party/README.md), checked by its hash; or straight from the
# pinned upstream commit; FETCHCONTENT_SOURCE_DIR_ZXING names a local source tree instead.
option(RLX420_ZXING_FROM_UPSTREAM "Clone zxing-cpp's pinned commit instead of third_party/" OFF)
include(FetchContent)
if(RLX420_ZXING_FROM_UPSTREAM)
    FetchContent_Declare(zxing GIT_REPOSITORY https://github.com/zxing-cpp/zxing-cpp.git
                               GIT_TAG f89db69e34543c508f80e807535dab3012eea7ad)
else()
    FetchContent_Declare(zxing
        URL ${CMAKE_SOURCE_DIR}/third_party/zxing-cpp-1.4.0.tar.gz
        URL_HASH SHA256=6412cbe45315421fd6b581a744100befc122dd87f00df8afa3438eb4fabf25cc
        DOWNLOAD_EXTRACT_TIMESTAMP TRUE)
endif()
FetchContent_GetProperties(zxing)
if(NOT zxing_POPULATED)
    FetchContent_Populate(zxing)
    set(BUILD_READERS ON CACHE BOOL "" FORCE)
    set(BUILD_WRITERS ON CACHE BOOL "" FORCE)
    set(BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
    set(BUILD_BLACKBOX_TESTS OFF CACHE BOOL "" FORCE)
    set(BUILD_UNIT_TESTS OFF CACHE BOOL "" FORCE)
    set(BUILD_PYTHON_MODULE OFF CACHE BOOL "" FORCE)
    set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
    # Only what the DLL links is built, and nothing of it is installed.
    add_subdirectory(${zxing_SOURCE_DIR} ${zxing_BINARY_DIR} EXCLUDE_FROM_ALL)
endif()
# Someone else's code: its warnings are not this project's to mend.
target_compile_options(ZXing PRIVATE -w)
# The sources include it as <ZXing/...>, as Debian installs it.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/zxing-include)
file(CREATE_LINK ${zxing_SOURCE_DIR}/core/src ${CMAKE_BINARY_DIR}/zxing-include/ZXing SYMBOLIC)

# M_PI and friends from <cmath>; only the Win32 API the platform layer uses; Windows 7 and later.
add_compile_definitions(_USE_MATH_DEFINES WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

# The POSIX platform files give way to their Windows counterparts (platform/*Win.cpp); libusb,
# the Unix-socket server and the served unit are Linux's.
file(GLOB RLX420_CORE_SOURCES CONFIGURE_DEPENDS
    platform/*.cpp usb/*.cpp device/*.cpp scan/*.cpp calib/*.cpp rfid/*.cpp imaging/*.cpp sim/*.cpp
    session/*.cpp reading/*.cpp)
foreach(posixOnly platform/DynamicLibrary.cpp platform/Files.cpp platform/Fonts.cpp
                  platform/LibusbLink.cpp
                  platform/LinkServer.cpp platform/ServedSocket.cpp platform/SocketIo.cpp
                  platform/UnixSocket.cpp sim/UnitServer.cpp)
    list(REMOVE_ITEM RLX420_CORE_SOURCES ${CMAKE_SOURCE_DIR}/${posixOnly})
endforeach()
add_library(rlx420_core STATIC ${RLX420_CORE_SOURCES})
# GCC 12 takes a string's append for an overlapping copy at -O3 on 32-bit (its own false alarm).
set_source_files_properties(sim/CardFeed.cpp PROPERTIES COMPILE_OPTIONS -Wno-restrict)
target_include_directories(rlx420_core PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
# nlohmann-json is headers only: Debian's serve this build too, through a folder that holds them
# alone (all of /usr/include would put Linux's C headers before MinGW's).
find_path(RLX420_NLOHMANN_JSON nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/json-include)
file(CREATE_LINK ${RLX420_NLOHMANN_JSON}/nlohmann ${CMAKE_BINARY_DIR}/json-include/nlohmann SYMBOLIC)
target_include_directories(rlx420_core SYSTEM PRIVATE ${CMAKE_BINARY_DIR}/json-include
                                                     ${CMAKE_BINARY_DIR}/zxing-include)
target_link_libraries(rlx420_core PUBLIC Threads::Threads ws2_32 PRIVATE Freetype::Freetype ZXing)

# The library hosts load: rlx420.dll. The .def file names every export undecorated and binds it
# to its __stdcall symbol with the argument size, so a wrong size fails the link; the import
# library (librlx420.dll.a) keeps the decorated names a C host's calls refer to.
file(GLOB RLX420_API_SOURCES CONFIGURE_DEPENDS api/*.cpp)
set(RLX420_LIBRARY_DEF ${CMAKE_SOURCE_DIR}/api/rlx420.def)
add_library(rlx420 SHARED ${RLX420_API_SOURCES})
target_include_directories(rlx420 PUBLIC ${CMAKE_SOURCE_DIR}/include)
target_compile_definitions(rlx420 PRIVATE RLX420_BUILDING_LIBRARY
                                          RLX420_VERSION_TEXT="${PROJECT_VERSION}")
target_link_libraries(rlx420 PRIVATE rlx420_core)
target_link_options(rlx420 PRIVATE ${RLX420_LIBRARY_DEF} -Wl,--no-undefined
                                   -Wl,--kill-at)
set_target_properties(rlx420 PROPERTIES PREFIX "" OUTPUT_NAME rlx420
                                        LINK_DEPENDS ${RLX420_LIBRARY_DEF})
# The linker's own import library would name the plain symbols; dlltool keeps the decorated ones
# (IO_HasScanner@4) that a C host's __stdcall calls refer to, importing each by its plain name.
set(RLX420_IMPORT_LIBRARY ${CMAKE_BINARY_DIR}/lib/rlx420.lib)
add_custom_command(OUTPUT ${RLX420_IMPORT_LIBRARY}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/lib
    COMMAND ${CMAKE_DLLTOOL} --input-def ${RLX420_LIBRARY_DEF} --dllname rlx420.dll --kill-at
            --output-lib ${RLX420_IMPORT_LIBRARY}
    DEPENDS ${RLX420_LIBRARY_DEF} VERBATIM)
add_custom_target(rlx420_import_library ALL DEPENDS ${RLX420_IMPORT_LIBRARY})
add_library(rlx420_import INTERFACE)
add_dependencies(rlx420_import rlx420_import_library rlx420)
target_include_directories(rlx420_import INTERFACE ${CMAKE_SOURCE_DIR}/include)
target_link_libraries(rlx420_import INTERFACE ${RLX420_IMPORT_LIBRARY})

# The companion JPEG library, loaded by BmpToJpeg from the system directory.
file(GLOB RLX420_JPEG_SOURCES CONFIGURE_DEPENDS jpeg/*.cpp)
list(REMOVE_ITEM RLX420_JPEG_SOURCES ${CMAKE_SOURCE_DIR}/jpeg/FileIo.cpp)
add_library(MQV210Jpeg SHARED ${RLX420_JPEG_SOURCES})
target_link_libraries(MQV210Jpeg PRIVATE JPEG::JPEG)
target_link_options(MQV210Jpeg PRIVATE ${CMAKE_SOURCE_DIR}/jpeg/MQV210Jpeg.def -Wl,--no-undefined
                                         -Wl,--kill-at)
set_target_properties(MQV210Jpeg PROPERTIES PREFIX "" OUTPUT_NAME MQV210Jpeg)
# rlx420d.exe, the kiosk pages' local service, from web/ as on Linux: a host of the DLL through
# its import library, with the frontend's encoders (libpng and zlib built for MinGW from Debian's
# sources by scripts/win32.sh) and Debian's Boost.Beast and Asio headers, which serve any target.
find_path(RLX420_BOOST_HEADERS boost/beast.hpp PATHS /usr/include NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_package(PNG REQUIRED)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/boost-include)
file(CREATE_LINK ${RLX420_BOOST_HEADERS}/boost ${CMAKE_BINARY_DIR}/boost-include/boost SYMBOLIC)
add_library(Boost::headers INTERFACE IMPORTED)
set_target_properties(Boost::headers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/boost-include
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/boost-include)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/json-include
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/json-include)
add_library(rlx420_jpeg_encoder STATIC jpeg/JpegEncoder.cpp)
target_link_libraries(rlx420_jpeg_encoder PUBLIC JPEG::JPEG)
file(GLOB RLX420_FRONTEND_SOURCES CONFIGURE_DEPENDS frontend/*.cpp)
add_library(rlx420_frontend STATIC ${RLX420_FRONTEND_SOURCES})
target_include_directories(rlx420_frontend PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(rlx420_frontend PUBLIC rlx420_import PNG::PNG rlx420_jpeg_encoder
                      nlohmann_json::nlohmann_json)
set(RLX420_HOST_LIBRARY rlx420_import)
add_subdirectory(web)

# Version information in every file shipped: what Explorer's Details show and installers compare.
enable_language(RC)
function(rlx420_version_resource target file type description)
    set(RLX420_RC_FILE ${file})
    get_filename_component(RLX420_RC_NAME ${file} NAME_WE)
    set(RLX420_RC_FILETYPE ${type})
    set(RLX420_RC_DESCRIPTION ${description})
    set(rc ${CMAKE_BINARY_DIR}/version/${RLX420_RC_NAME}.rc)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/version.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
endfunction()
rlx420_version_resource(rlx420 rlx420.dll VFT_DLL "RLX-420TW card scanner library")
rlx420_version_resource(MQV210Jpeg MQV210Jpeg.dll VFT_DLL "Bitmap to JPEG conversion for rlx420")
rlx420_version_resource(rlx420d rlx420d.exe VFT_APP "Local service for RLX-420TW kiosk pages")

# Shipped without symbols; a debug build keeps them.
foreach(shipped rlx420 MQV210Jpeg)
    target_link_options(${shipped} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
endforeach()

# The fonts the virtual unit prints its cards with and the zones are read against, which Windows
# does not have: Debian's files (fonts-dejavu-core: the Bitstream Vera licence, DejaVu's changes
# public domain; fonts-ocr-b: public domain and permissive), each package's copyright beside
# them, in the "fonts" folder beside the DLL where the library looks (platform/FontsWin.cpp).
set(RLX420_FONT_FILES /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
                      /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
                      /usr/share/fonts/opentype/ocr-b/OCRB.otf)
set(RLX420_FONT_DIR ${CMAKE_BINARY_DIR}/bin/fonts)
file(COPY ${RLX420_FONT_FILES} DESTINATION ${RLX420_FONT_DIR})
configure_file(/usr/share/doc/fonts-dejavu-core/copyright ${RLX420_FONT_DIR}/COPYING-DejaVu.txt
               COPYONLY)
configure_file(/usr/share/doc/fonts-ocr-b/copyright ${RLX420_FONT_DIR}/COPYING-OCR-B.txt COPYONLY)

# What Windows hosts are given: the DLLs, rlx420d.exe, the import library, the header, the export
# list, the fonts and a short guide, as rlx420-win32-VERSION.zip.
set(RLX420_ZIP_STAGE ${CMAKE_BINARY_DIR}/rlx420-win32-${PROJECT_VERSION})
set(RLX420_ZIP ${CMAKE_BINARY_DIR}/rlx420-win32-${PROJECT_VERSION}.zip)
add_custom_command(OUTPUT ${RLX420_ZIP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${RLX420_ZIP_STAGE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${RLX420_ZIP_STAGE}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:rlx420> $<TARGET_FILE:MQV210Jpeg>
            ${RLX420_IMPORT_LIBRARY} ${RLX420_LIBRARY_DEF} ${CMAKE_SOURCE_DIR}/include/rlx420.h
            ${CMAKE_SOURCE_DIR}/packaging/windows/README-Windows.txt ${RLX420_ZIP_STAGE}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${RLX420_FONT_DIR} ${RLX420_ZIP_STAGE}/fonts
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:rlx420d> ${RLX420_ZIP_STAGE}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${RLX420_ZIP} --format=zip
            rlx420-win32-${PROJECT_VERSION}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DEPENDS rlx420 MQV210Jpeg ${RLX420_IMPORT_LIBRARY} ${RLX420_LIBRARY_DEF}
            rlx420d
            ${CMAKE_SOURCE_DIR}/include/rlx420.h ${CMAKE_SOURCE_DIR}/packaging/windows/README-Windows.txt
    VERBATIM)
add_custom_target(rlx420_win32_zip DEPENDS ${RLX420_ZIP})

if(RLX420_BUILD_TESTS)
    enable_testing()
    add_subdirectory(tests/windows)
endif()
