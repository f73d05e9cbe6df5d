# The asset table of a program, built by tq_assetpack at build time.
#
#   tq_asset(<key> <file> [SCRIPT] [DEPENDS <target>...])
#       Adds one asset. <file> may be made during the build: name the target that makes it.
#       SCRIPT: its digest joins the page policy's script sources.
#   tq_asset_table(TARGET <library> NAME <identifier>)
#       Compresses every asset added so far (one build step each, so they run in parallel and only
#       again when their file changes), places the perfect hash, and makes <library>: the blob linked
#       as data and the generated index, with tq::assets::<identifier>() returning the table.
#       Sets <library>_LIST to the list file naming each asset's key, stream and original file.

set(TQ_ASSET_QUALITY 11 CACHE STRING "Brotli quality (0-11) of the embedded assets")

function(tq_asset key file)
  cmake_parse_arguments(A "SCRIPT" "" "DEPENDS" ${ARGN})
  if(A_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tq_asset(${key}): unexpected ${A_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT A_DEPENDS AND NOT EXISTS "${file}")
    message(FATAL_ERROR "Asset ${key}: ${file} is missing. Run scripts/setup: it fetches the npm data into deps/npm.")
  endif()
  get_property(count GLOBAL PROPERTY TQ_ASSET_COUNT)
  if(NOT count)
    set(count 0)
  endif()
  set_property(GLOBAL PROPERTY TQ_ASSET_${count}_KEY "${key}")
  set_property(GLOBAL PROPERTY TQ_ASSET_${count}_FILE "${file}")
  set_property(GLOBAL PROPERTY TQ_ASSET_${count}_SCRIPT ${A_SCRIPT})
  set_property(GLOBAL PROPERTY TQ_ASSET_${count}_DEPENDS "${A_DEPENDS}")
  math(EXPR count "${count} + 1")
  set_property(GLOBAL PROPERTY TQ_ASSET_COUNT ${count})
endfunction()

function(tq_asset_table)
  cmake_parse_arguments(T "" "TARGET;NAME" "" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME})
  set(list_file ${out}/${T_NAME}.list)
  get_property(count GLOBAL PROPERTY TQ_ASSET_COUNT)
  if(NOT count)
    set(count 0)
  endif()

  set(lines "")
  set(streams "")
  set(originals "")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      get_property(key GLOBAL PROPERTY TQ_ASSET_${i}_KEY)
      get_property(file GLOBAL PROPERTY TQ_ASSET_${i}_FILE)
      get_property(script GLOBAL PROPERTY TQ_ASSET_${i}_SCRIPT)
      get_property(deps GLOBAL PROPERTY TQ_ASSET_${i}_DEPENDS)
      string(MAKE_C_IDENTIFIER "${key}" stem)
      set(stream ${out}/streams/${i}${stem}.br)
      add_custom_command(OUTPUT ${stream}
        COMMAND tq_assetpack compress --quality ${TQ_ASSET_QUALITY} ${file} ${stream}
        DEPENDS tq_assetpack ${file} ${deps}
        COMMENT "Compressing asset ${key}"
        VERBATIM)
      if(script)
        set(flag script)
      else()
        set(flag -)
      endif()
      string(APPEND lines "${key}\t${stream}\t${file}\t${flag}\n")
      list(APPEND streams ${stream})
      list(APPEND originals ${file})
    endforeach()
  endif()
  file(GENERATE OUTPUT ${list_file} CONTENT "${lines}")

  set(made ${out}/${T_NAME}.blob ${out}/${T_NAME}_blob.cpp ${out}/${T_NAME}_index.cpp ${out}/${T_NAME}.h)
  add_custom_command(OUTPUT ${made}
    COMMAND tq_assetpack pack --name ${T_NAME} --list ${list_file} --out ${out}
    DEPENDS tq_assetpack ${list_file} ${streams} ${originals}
    COMMENT "Packing the asset table ${T_NAME} (${count} assets)"
    VERBATIM)
  set_source_files_properties(${out}/${T_NAME}_blob.cpp PROPERTIES OBJECT_DEPENDS ${out}/${T_NAME}.blob)
  add_library(${T_TARGET} STATIC ${out}/${T_NAME}_blob.cpp ${out}/${T_NAME}_index.cpp)
  target_include_directories(${T_TARGET} PUBLIC ${out})
  target_link_libraries(${T_TARGET} PUBLIC tq_assetserver)
  tq_warnings(${T_TARGET})
  set(${T_TARGET}_LIST ${list_file} PARENT_SCOPE)
endfunction()
