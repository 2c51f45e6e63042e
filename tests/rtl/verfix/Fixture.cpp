// A library whose only purpose is to carry a stamped version block for the tests to read.
int NvVersionFixture() { return 25; }
