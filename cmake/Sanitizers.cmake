# Sanitizer builds compile the same library with instrumentation; only the stress and fuzz
# targets are built from them.
set(ORVO_SANITIZER_FLAGS "")
if(ORVO_SANITIZE STREQUAL "address")
    set(ORVO_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
elseif(ORVO_SANITIZE STREQUAL "thread")
    set(ORVO_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(ORVO_SANITIZE STREQUAL "fuzz")
    set(ORVO_SANITIZER_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
elseif(NOT ORVO_SANITIZE STREQUAL "")
    message(FATAL_ERROR "ORVO_SANITIZE must be address, thread, fuzz or empty")
endif()

function(orvo_apply_sanitizer target)
    if(ORVO_SANITIZER_FLAGS)
        target_compile_options(${target} PUBLIC ${ORVO_SANITIZER_FLAGS})
        if(ORVO_SANITIZE STREQUAL "fuzz")
            target_link_options(${target} PUBLIC -fsanitize=address,undefined)
        else()
            target_link_options(${target} PUBLIC ${ORVO_SANITIZER_FLAGS})
        endif()
    endif()
endfunction()

# Build-time tools run during the build and need no instrumentation.
function(orvo_no_sanitizer target)
endfunction()
