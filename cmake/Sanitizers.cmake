# Sanitizer builds compile the same library with instrumentation; only the targets that the
# aggregate "orvo_sanitizer_checks" depends on (stress tests, fuzzers) are built from them.
#   address: clang, AddressSanitizer + UndefinedBehaviorSanitizer, plus libFuzzer coverage so
#            that fuzz targets can link against the same library
#   thread:  ThreadSanitizer
set(ORVO_SANITIZER_FLAGS "")
set(ORVO_SANITIZER_LINK_FLAGS "")
if(ORVO_SANITIZE STREQUAL "address")
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "The address sanitizer build needs clang (libFuzzer): CC=clang CXX=clang++")
    endif()
    set(ORVO_SANITIZER_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
        -fsanitize-ignorelist=${CMAKE_SOURCE_DIR}/cmake/SanitizerIgnore.txt -fno-omit-frame-pointer)
    set(ORVO_SANITIZER_LINK_FLAGS -fsanitize=address,undefined)
elseif(ORVO_SANITIZE STREQUAL "thread")
    set(ORVO_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
    set(ORVO_SANITIZER_LINK_FLAGS -fsanitize=thread)
elseif(NOT ORVO_SANITIZE STREQUAL "")
    message(FATAL_ERROR "ORVO_SANITIZE must be address, thread or empty")
endif()

# Light optimisation and line tables only: reports keep file and line, and the instrumented
# framework compiles in a fraction of the time full debug information takes.
if(ORVO_SANITIZE)
    set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -gline-tables-only -DNDEBUG")
    set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -gline-tables-only -DNDEBUG")
endif()

function(orvo_apply_sanitizer target)
    if(ORVO_SANITIZER_FLAGS)
        target_compile_options(${target} PUBLIC ${ORVO_SANITIZER_FLAGS})
        target_link_options(${target} PUBLIC ${ORVO_SANITIZER_LINK_FLAGS})
    endif()
endfunction()

# Build-time tools run during the build and need no instrumentation.
function(orvo_no_sanitizer target)
endfunction()

if(ORVO_SANITIZE)
    add_custom_target(orvo_sanitizer_checks)
endif()
