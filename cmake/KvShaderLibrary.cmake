# kv_add_shader_library(<target> MANIFEST <manifest.json> OUTPUT <file.shlb>)
# Packs the manifest's programs into a shader library file at build time with tools/shlbpack, validating each
# OpenGL program with glslangValidator. <target> builds the file; the manifest's program files are tracked
# through a depfile.
find_program(KV_GLSLANG_VALIDATOR glslangValidator REQUIRED)

function(kv_add_shader_library target)
  cmake_parse_arguments(ARG "" "MANIFEST;OUTPUT" "" ${ARGN})
  if(NOT ARG_MANIFEST OR NOT ARG_OUTPUT)
    message(FATAL_ERROR "kv_add_shader_library: MANIFEST and OUTPUT are required")
  endif()
  get_filename_component(manifest ${ARG_MANIFEST} ABSOLUTE)
  get_filename_component(output ${ARG_OUTPUT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  get_filename_component(output_dir ${output} DIRECTORY)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
    COMMAND shlbpack --manifest ${manifest} --output ${output} --validator ${KV_GLSLANG_VALIDATOR}
            --depfile ${output}.d
    DEPENDS shlbpack ${manifest}
    DEPFILE ${output}.d
    COMMENT "Packing shader library ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()
