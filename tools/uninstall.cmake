# Removes an install of the player: every file its install manifest (QUILLORA_MANIFEST, the
# install_manifest.txt that `cmake --install` wrote) lists, under $DESTDIR when that is set
# (the manifest lists where files go, without the folder a staged install put them in),
# then the player's own folders that are left empty. Where update-mime-database or update-desktop-database built caches
# over the installed MIME types or desktop entry, those caches are rebuilt without them (or
# removed, when nothing else is left for them to describe), so that the desktop no longer
# offers the player for pieces.
#
#   [DESTDIR=STAGE] cmake -D QUILLORA_MANIFEST=BUILD/install_manifest.txt -P tools/uninstall.cmake
if(NOT QUILLORA_MANIFEST OR NOT EXISTS "${QUILLORA_MANIFEST}")
  message(FATAL_ERROR "There is no install manifest \"${QUILLORA_MANIFEST}\": nothing was installed from this tree.")
endif()

file(STRINGS "${QUILLORA_MANIFEST}" installed)
set(folders "")
set(mime_databases "")
set(entry_folders "")
foreach(listed IN LISTS installed)
  set(file "$ENV{DESTDIR}${listed}")
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing: ${file}")
    file(REMOVE "${file}")
  endif()
  get_filename_component(folder "${file}" DIRECTORY)
  list(APPEND folders "${folder}")
  if(folder MATCHES "/share/mime/packages$")
    get_filename_component(database "${folder}" DIRECTORY)
    list(APPEND mime_databases "${database}")
  elseif(folder MATCHES "/share/applications$")
    list(APPEND entry_folders "${folder}")
  endif()
endforeach()

# The MIME database of a share/mime folder is what update-mime-database made of its
# packages/: made again from those left, or removed with them.
find_program(update_mime_database update-mime-database)
foreach(database IN LISTS mime_databases)
  if(NOT EXISTS "${database}/mime.cache")
    continue()
  endif()
  file(GLOB packages "${database}/packages/*.xml")
  if(packages AND update_mime_database)
    message(STATUS "Updating: ${database}")
    execute_process(COMMAND "${update_mime_database}" "${database}")
  elseif(NOT packages)
    message(STATUS "Removing: the MIME database of ${database}")
    file(GLOB generated LIST_DIRECTORIES true "${database}/*")
    list(REMOVE_ITEM generated "${database}/packages")
    file(REMOVE_RECURSE ${generated})
  endif()
endforeach()

# The cache of update-desktop-database: which entries open which MIME types.
find_program(update_desktop_database update-desktop-database)
foreach(folder IN LISTS entry_folders)
  if(NOT EXISTS "${folder}/mimeinfo.cache")
    continue()
  endif()
  file(GLOB entries "${folder}/*.desktop")
  if(entries AND update_desktop_database)
    message(STATUS "Updating: ${folder}/mimeinfo.cache")
    execute_process(COMMAND "${update_desktop_database}" "${folder}")
  elseif(NOT entries)
    message(STATUS "Removing: ${folder}/mimeinfo.cache")
    file(REMOVE "${folder}/mimeinfo.cache")
  endif()
endforeach()

# The player's own folders (lib/quillora/KITLETS, lib/quillora, include/quillora,
# lib/cmake/Quillora ...) go once empty; folders it shares with other programs stay.
list(REMOVE_DUPLICATES folders)
foreach(folder IN LISTS folders)
  while(folder MATCHES "/[Qq]uillora(/|$)" AND IS_DIRECTORY "${folder}")
    file(GLOB left LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
    if(left)
      break()
    endif()
    message(STATUS "Removing: ${folder}/")
    file(REMOVE_RECURSE "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
