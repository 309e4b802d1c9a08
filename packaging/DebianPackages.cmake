# DebianPackages.cmake: cpack -G DEB makes rlx420 (Runtime) and rlx420-dev (Development).
set(CPACK_PACKAGE_NAME rlx420)
set(CPACK_PACKAGE_VENDOR "rlx420")
set(CPACK_PACKAGE_CONTACT "rlx420 maintainers <maintainers@users.noreply.c-seed-7401cc88.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
# Staged through DESTDIR, so files installed under absolute paths (/etc) land in the package
# and the pkg-config file names /usr, not the staging directory.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Debian ships binaries stripped; this also leaves no build-tree path in them.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/DebianConffiles.cmake)
set(CPACK_RLX420_CONFFILES_DIR ${CMAKE_BINARY_DIR}/packaging/conffiles)

# Each component's description opens with its own synopsis line.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME rlx420)
string(CONCAT CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "RLX-420TW double-sided card scanner: library, JPEG companion, tool and udev rule\n"
    "librlx420 drives the RLX-420TW card scanner over USB: card transport, two-sided\n"
    "scans, magnetic stripe, contactless identity cards and firmware. The rlx420 tool\n"
    "does every job of the unit; the udev rule gives the user at the seat access.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME rlx420-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
string(CONCAT CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "RLX-420TW double-sided card scanner: development files\n"
    "The C header, the pkg-config file and the CMake package (rlx420::rlx420) for\n"
    "building hosts of librlx420.")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS Runtime)

include(CPack)
