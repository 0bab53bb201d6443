# Configure-time check that the installed LAPACK and BLAS export the routines
# that the system calls.
include(CheckFunctionExists)
set(CMAKE_REQUIRED_LIBRARIES ${VANTREL_LAPACK} ${VANTREL_BLAS} ${VANTREL_F2C} m)
foreach(fn dgetrf_ dgetrs_ dgetf2_ dlaswp_ dlange_ dlassq_ dgecon_ dlacon_ dlatrs_
           drscl_ dgeequ_ dlaqge_ dgeqpf_ dgeqr2_ dorm2r_ dtzrqf_ dlaic1_ dlarfg_
           dlarf_ dlatzm_ ilaenv_ dasum_ daxpy_ dcopy_ ddot_ dgemm_ dgemv_ dger_
           dscal_ dswap_ dtrsm_ dtrsv_ idamax_)
  string(TOUPPER "HAVE_${fn}" var)
  check_function_exists(${fn} ${var})
  if(NOT ${var})
    message(FATAL_ERROR "The installed LAPACK/BLAS does not export ${fn}")
  endif()
endforeach()
unset(CMAKE_REQUIRED_LIBRARIES)
