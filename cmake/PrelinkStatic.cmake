# cmake -P script: links the objects named in OBJECT_LIST (one per line) and,
# when ARCHIVE is set, the members of that archive they need, into the one
# relocatable object OUTPUT, then makes every name the archive defines local
# to OUTPUT. Run by the build for the static libombrel (OmbrelStatic.cmake).
file(STRINGS "${OBJECT_LIST}" objects)
set(archive_args "")
if(ARCHIVE)
  set(archive_args "${ARCHIVE}")
endif()
execute_process(COMMAND "${LINKER}" -r -o "${OUTPUT}.tmp" ${objects} ${archive_args}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "prelinking ${OUTPUT} failed")
endif()
if(ARCHIVE)
  execute_process(COMMAND "${NM}" -g --defined-only "${ARCHIVE}"
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "listing the names of ${ARCHIVE} failed")
  endif()
  string(REGEX MATCHALL "[0-9a-fA-F]+ [A-Za-z] [^\n]+" entries "${listing}")
  set(names "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^[0-9a-fA-F]+ [A-Za-z] " "" name "${entry}")
    string(APPEND names "${name}\n")
  endforeach()
  file(WRITE "${OUTPUT}.local" "${names}")
  execute_process(COMMAND "${OBJCOPY}" "--localize-symbols=${OUTPUT}.local" "${OUTPUT}.tmp"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "making the names of ${ARCHIVE} local failed")
  endif()
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
