/* A shared library that is not ONNX Runtime: it has no OrtGetApiBase export. */
int orvane_fake_runtime_marker(void) { return 1; }
