function(nb_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
                                             -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual)
    if(NB_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
