// A tiny library of external functions for the builder tests: the tests
// import it as a model would and call what they bound.

extern "C" {

int ext_add(int a, int b) { return a + b; }

double ext_scale(double x, double factor) { return x * factor; }

/// A reference parameter arrives as a pointer.
void ext_increment(int* value) { ++*value; }

/// An array parameter arrives as a pointer to its first element.
int ext_sum(const int* values, int count)
{
    int sum = 0;
    for (int i = 0; i < count; ++i)
        sum += values[i];
    return sum;
}

}
