# Tests whose limits are seconds of wall time (a worker's stall and file time
# limits): they run alone, so a machine busy with the other tests cannot make
# a healthy worker look hung. Read by CTest after the discovered tests.
set_tests_properties(Scripted.WaitingBehindALockIsNotAHang SupervisedProgram.CrashAndHangFailOnlyTheirFiles
                     PROPERTIES RUN_SERIAL TRUE)
