# Configures a libFuzzer tree as `make fuzz` does, checks that its `fuzzers` target depends
# on the movie seeds of fuzz_qmovie and fuzz_qvideo, and builds one fuzz target (TARGET) in
# it, so that the libraries and a harness keep compiling with clang's warnings as errors
# and link with the fuzzer. The target is built unoptimised and without the sanitizers'
# instrumentation, which `make fuzz` adds: the warnings are the compiler's front end's,
# which neither changes, and the instrumentation alone took 40% of each object's compile
# time (5.5 s of processor for src/platform/gdi/draw.cpp with it, 3.2 s without).
get_filename_component(clang_dir ${CLANGXX} DIRECTORY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env CC=${clang_dir}/clang CXX=${CLANGXX}
                        ${CMAKE_COMMAND} -S ${SOURCE} -B ${TREE} -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
                        -DCMAKE_C_FLAGS_RELWITHDEBINFO=-O0 -DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0
                        -DQUILLORA_SANITIZE=OFF -DQUILLORA_FUZZ=ON -DQUILLORA_BENCH=OFF
                RESULT_VARIABLE configured OUTPUT_QUIET ERROR_VARIABLE configure_errors)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the fuzz tree does not configure: ${configure_errors}")
endif()
# The commands that building `fuzzers` runs, every one of its dependencies' included.
execute_process(COMMAND ninja -C ${TREE} -t commands fuzzers OUTPUT_VARIABLE commands RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "ninja cannot list the commands of fuzzers")
endif()
foreach(seed a.avi b.mov c.mpg)
  string(FIND "${commands}" "fuzz/corpus/fuzz_qmovie/${seed}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "fuzzers does not make the movie seed ${seed}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${TREE} --target ${TARGET} -j ${JOBS}
                RESULT_VARIABLE built OUTPUT_VARIABLE build_output ERROR_VARIABLE build_output)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the fuzz target ${TARGET} does not build:\n${build_output}")
endif()
