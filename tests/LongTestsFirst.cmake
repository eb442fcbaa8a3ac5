# Read by ctest once the test programs have listed their tests. The tests that take longest, above all under the
# sanitizers, start first and the longest of them before the others, so that none is left running alone at the end
# of a parallel run. Once a build has run its tests, ctest goes by the times it measured instead.
foreach(test IN LISTS nb_unit_tests_parallel nb_api_tests_parallel)
    if(test MATCHES "^unit:Versions/FaceAccuracy\\.")
        set_tests_properties("${test}" PROPERTIES COST 300)
    elseif(test MATCHES "^unit:(Versions/FaceEvents|ExtremeInput)\\.")
        set_tests_properties("${test}" PROPERTIES COST 200)
    elseif(test MATCHES "^unit:AllVersions/ExtremeSetting\\.")
        set_tests_properties("${test}" PROPERTIES COST 100)
    endif()
endforeach()
