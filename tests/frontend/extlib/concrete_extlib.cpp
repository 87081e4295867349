// External functions that the end-to-end models import and call during
// concrete simulation.

extern "C" {

int ext_add(int a, int b) { return a + b; }

double ext_half(double x) { return x / 2; }

/// Doubles the referenced variable in place.
void ext_twice(int* v) { *v *= 2; }

/// Writes 10, 11, ... into the array.
void ext_fill(int* a, int n)
{
    for (int i = 0; i < n; ++i)
        a[i] = 10 + i;
}

/// The sum of the array's values; then writes 10, 11, ... into it.
int ext_sum_fill(int* a, int n)
{
    int sum = 0;
    for (int i = 0; i < n; ++i)
        sum += a[i];
    ext_fill(a, n);
    return sum;
}

/// Stores x into the referenced variable, whatever its range.
void ext_put(int* v, int x) { *v = x; }

/// The channel id that arrives for a channel passed by value.
int ext_channel(signed char c) { return c; }

/// A string result, which a model cannot store.
const char* ext_name() { return "name"; }

}
