// LAPACK reports an illegal argument through XERBLA, whose reference version
// prints and stops the process. The callers of LAPACK in this program check
// INFO themselves, so the handler returns without action.
extern "C" void xerbla_(const char* /*srname*/, const int* /*info*/, int /*srname_len*/) {}
