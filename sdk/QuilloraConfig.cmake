# The installed SDK of the Quillora Player: find_package(Quillora) gives the function
# quillora_outside_module (quillora.cmake beside this file) over the installed headers
# (PREFIX/include/quillora/) and resource compiler (PREFIX/bin/quillora-rescomp). This file
# lies in PREFIX/lib/cmake/Quillora/.
get_filename_component(QUILLORA_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
set(QUILLORA_SDK_INCLUDE_DIR "${QUILLORA_PREFIX}/include")
set(QUILLORA_RESCOMP "${QUILLORA_PREFIX}/bin/quillora-rescomp")
set(QUILLORA_EXPORT_LIST "${QUILLORA_PREFIX}/include/quillora/exports.list")
include("${CMAKE_CURRENT_LIST_DIR}/quillora.cmake")
