// Interpolation tables: registration from arrays, files and user tables,
// linear and Akima interpolation in one and two dimensions, the listing and
// the file cache.
#include "equations/tbl.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/msg.h"
#include "files/amat.h"
#include "model/mdlentry.h"
#include "source/dsblock5/modelerror.h"
#include "source/dsblock5/timeevents.h"

TableRecord tables[tblMaxTables];
int lastTableId = -1;

namespace {

// One file read for tables: its name and all its matrices in file order.
struct FileNode {
  char* fileName;
  AmatMatrix* matrices;
  int count;
  FileNode* next;
};
FileNode* cacheHead = nullptr;

[[noreturn]] void fail() { msgModelError(lastErrorMessage); }

bool given(const char* name) {
  if (name == nullptr || strcmp(name, "NoName") == 0) return false;
  for (const char* p = name; *p; ++p)
    if (*p != ' ') return true;
  return false;
}

const char* shown(const TableRecord& t) { return t.tableName ? t.tableName : "NoName"; }

// Element (i, j) of a table, rows and columns from 0.
inline double el(const TableRecord& t, int i, int j) {
  return t.colWise ? t.data[i + static_cast<long>(j) * t.nrow]
                   : t.data[static_cast<long>(i) * t.ncol + j];
}

char* copyText(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = strlen(text);
  char* c = static_cast<char*>(malloc(n + 1));
  if (c) memcpy(c, text, n + 1);
  return c;
}

// Reads every matrix of a file into a new cache node.
FileNode* loadFile(const char* fileName) {
  char line[400];
  snprintf(line, sizeof line, "... \"%.300s\" loading (tables for interpolation)", fileName);
  msgLine(line);
  AmatReadFile file;
  memset(&file, 0, sizeof file);
  if (amatGetOpen(fileName, "NoClass", nullptr, &file) != 0) fail();
  FileNode* node = static_cast<FileNode*>(calloc(1, sizeof(FileNode)));
  if (node) node->fileName = copyText(fileName);
  if (!node || !node->fileName) {
    free(node);
    amatGetClose(&file);
    amatSetMessage("Not enough storage available to read matrices\nfrom file \"%.300s\".\n",
                   fileName);
    fail();
  }
  int capacity = 0;
  for (;;) {
    if (node->count == capacity) {
      const int grown = capacity == 0 ? 8 : 2 * capacity;
      void* more = realloc(node->matrices, sizeof(AmatMatrix) * static_cast<size_t>(grown));
      if (!more) {
        for (int k = 0; k < node->count; ++k) amatFree(&node->matrices[k]);
        free(node->matrices);
        free(node->fileName);
        free(node);
        amatGetClose(&file);
        amatSetMessage("Not enough storage available to read matrix\nfrom file \"%.300s\".\n",
                       fileName);
        fail();
      }
      node->matrices = static_cast<AmatMatrix*>(more);
      capacity = grown;
    }
    AmatMatrix* m = &node->matrices[node->count];
    amatInit(m);
    const int rc = amatGetNext(&file, m);
    if (rc == 3) break;  // end of the file
    if (rc != 0) {
      for (int k = 0; k < node->count; ++k) amatFree(&node->matrices[k]);
      free(node->matrices);
      free(node->fileName);
      free(node);
      amatGetClose(&file);
      fail();
    }
    node->count += 1;
  }
  amatGetClose(&file);
  // Append at the end of the cache (files in the order of first use).
  FileNode** tail = &cacheHead;
  while (*tail) tail = &(*tail)->next;
  *tail = node;
  return node;
}

FileNode* cachedFile(const char* fileName) {
  for (FileNode* f = cacheHead; f; f = f->next)
    if (strcasecmp(f->fileName, fileName) == 0) return f;
  return loadFile(fileName);
}

void checkDimensions(const char* name, int nipo, int nrow, int ncol) {
  const char* what = nipo == 1   ? "1D interpolation"
                     : nipo == 2 ? "2D interpolation"
                                 : "time interpolation";
  const bool ok = nipo == 2 ? (nrow >= 2 && ncol >= 2) : (nrow >= 1 && ncol >= 2);
  if (!ok) {
    amatSetMessage("Table matrix \"%.200s(%d,%d)\" does not have appropriate\ndimensions for %s.\n",
                   name, nrow, ncol, what);
    fail();
  }
}

void firstColumnError(const TableRecord& t, int i, bool strict, const char* numberFormat) {
  // i: 0-based row whose abscissa is not above the one before it.
  char format[400];
  snprintf(format, sizeof format,
           "The values of the first column of table \"%%.200s(%%d,%%d)\" are\n%s monotonically "
           "increasing because\n   %%.200s(%%d,1) (=%s) %s\n   %%.200s(%%d,1) (=%s).\n",
           strict ? "NOT STRICT" : "NOT", numberFormat, strict ? ">=" : ">", numberFormat);
  const char* name = shown(t);
  amatSetMessage(format, name, t.nrow, t.ncol, name, i, el(t, i - 1, 0), name, i + 1, el(t, i, 0));
  fail();
}

void firstRowError(const TableRecord& t, int j, const char* numberFormat) {
  char format[400];
  snprintf(format, sizeof format,
           "The values of the first row of table \"%%.200s(%%d,%%d)\" are\nNOT STRICT "
           "monotonically increasing because\n   %%.200s(1,%%d) (=%s) >=\n   %%.200s(1,%%d) "
           "(=%s).\n",
           numberFormat, numberFormat);
  const char* name = shown(t);
  amatSetMessage(format, name, t.nrow, t.ncol, name, j, el(t, 0, j - 1), name, j + 1, el(t, 0, j));
  fail();
}

// A time or grid value that is not finite: one that is not a number has no
// place in the order, and an infinite one makes the interpolation next to
// it not a number. k: 0-based row (first column) or column (first row).
void nonFiniteError(const TableRecord& t, bool firstRow, int k, double v) {
  amatSetMessage("The first %s of table \"%.200s(%d,%d)\" holds a value\nthat is %s in %s %d.\n",
                 firstRow ? "row" : "column", shown(t), t.nrow, t.ncol,
                 std::isnan(v) ? "not a number" : "infinite", firstRow ? "column" : "row", k + 1);
  fail();
}

void checkOrder(const TableRecord& t) {
  // Grid values that are not numbers fail the strict order checks below;
  // times are only checked not to decrease, which cannot see them.
  const int firstGridRow = t.nipo == 2 ? 1 : 0;
  for (int i = firstGridRow; i < t.nrow; ++i) {
    const double v = el(t, i, 0);
    if (std::isinf(v) || (t.nipo == 0 && std::isnan(v))) nonFiniteError(t, false, i, v);
  }
  if (t.nipo == 2)
    for (int j = 1; j < t.ncol; ++j)
      if (std::isinf(el(t, 0, j))) nonFiniteError(t, true, j, el(t, 0, j));
  if (t.nipo == 1) {
    for (int i = 1; i < t.nrow; ++i)
      if (!(el(t, i - 1, 0) < el(t, i, 0))) firstColumnError(t, i, true, "%23.15e");
  } else if (t.nipo == 2) {
    for (int i = 2; i < t.nrow; ++i)
      if (!(el(t, i - 1, 0) < el(t, i, 0))) firstColumnError(t, i, true, "%23.15e");
    for (int j = 2; j < t.ncol; ++j)
      if (!(el(t, 0, j - 1) < el(t, 0, j))) firstRowError(t, j, "%23.15e");
  } else {
    // Repeated times are jumps.
    for (int i = 1; i < t.nrow; ++i)
      if (el(t, i - 1, 0) > el(t, i, 0)) firstColumnError(t, i, false, "%23.15e");
  }
}

TableRecord& checkKind(double tableID, int nipo) {
  TableRecord& t = *tblCheckId(tableID);
  if (t.nipo != nipo) {
    amatSetMessage(
        "Table \"%.200s(%d,%d)\" is not defined for %dD-interpolation\n(table defined "
        "for %dD-interpolation).\n",
        shown(t), t.nrow, t.ncol, nipo, t.nipo);
    fail();
  }
  return t;
}

// The 0-based index of the value column COLUMN of table T; fails when T
// has no such column. USE names the interpolation ("1D", "time").
int checkColumnFor(const TableRecord& t, double column, const char* use) {
  const int c = tblRound(column);
  if (c < 2 || c > t.ncol) {
    amatSetMessage(
        "Table \"%.200s(%d,%d)\" is used for %s-interpolation\nin column %d, which is "
        "out of range.\n",
        shown(t), t.nrow, t.ncol, use, c);
    fail();
  }
  return c - 1;  // 0-based
}

int checkColumn(const TableRecord& t, double column) { return checkColumnFor(t, column, "1D"); }

// ---------------------------------------------------------------------------
// One-dimensional pieces shared by 1D and 2D evaluation: a line of points
// (x_k, y_k), k = 0..n-1, given through accessors.

struct Line {
  const TableRecord* t;
  // x_k = el(row0 + k*rowStep, col0 + k*colStep); y_k likewise with the
  // value offsets.
  int xRow0, xCol0, yRow0, yCol0, rowStep, colStep, n;
  double x(int k) const { return el(*t, xRow0 + k * rowStep, xCol0 + k * colStep); }
  double y(int k) const { return el(*t, yRow0 + k * rowStep, yCol0 + k * colStep); }
  double h(int k) const { return x(k + 1) - x(k); }
  // Slope m_k for k = -2..n, extrapolated beyond the data.
  double m(int k) const {
    if (n == 2) return (y(1) - y(0)) / h(0);
    if (k >= 0 && k <= n - 2) return (y(k + 1) - y(k)) / h(k);
    if (k == -1) return 2 * m(0) - m(1);
    if (k == -2) return 2 * m(-1) - m(0);
    if (k == n - 1) return 2 * m(n - 2) - m(n - 3);
    return 2 * m(n - 1) - m(n - 2);  // k == n
  }
};

// Akima's derivative at point i from the slopes around it, with the
// weights it used (w2 for m_(i-1), w3 for m_i).
double akimaDerivative(const Line& L, int i, double* w2 = nullptr, double* w3 = nullptr) {
  const double a = std::fabs(L.m(i + 1) - L.m(i));
  const double b = std::fabs(L.m(i - 1) - L.m(i - 2));
  if (w2) *w2 = a;
  if (w3) *w3 = b;
  if (a + b == 0.0) return 0.5 * (L.m(i - 1) + L.m(i));
  return (a * L.m(i - 1) + b * L.m(i)) / (a + b);
}

// Cubic y0 + t0 d + c2 d^2 + c3 d^3 on an interval of width w with mean
// slope m and end derivatives t0, t1. deriv: its derivative instead.
double cubic(double y0, double t0, double t1, double m, double w, double d, bool deriv) {
  const double c2 = (3 * m - 2 * t0 - t1) / w;
  const double c3 = (t0 + t1 - 2 * m) / (w * w);
  if (deriv) return t0 + 2 * c2 * d + 3 * c3 * d * d;
  return y0 + t0 * d + c2 * d * d + c3 * d * d * d;
}

// Interval search of the linear method: k in 1..n-1, the interval between
// points k-1 and k (extrapolation with the first or last one).
int linearIndex(const Line& L, int k, double u) {
  if (k < 1) k = 1;
  if (k > L.n - 1) k = L.n - 1;
  while (u > L.x(k) && k < L.n - 1) ++k;
  while (k > 1 && u < L.x(k - 1)) --k;
  return k;
}

void checkLinearInterval(const TableRecord& t, const Line& L, int k, bool column) {
  if (L.x(k - 1) < L.x(k)) return;
  if (column)
    firstColumnError(t, L.xRow0 + k, true, "%e");
  else
    firstRowError(t, L.xCol0 + k, "%e");
}

// The cell of U on line L for linear interpolation (the border cell
// outside the grid), *CACHE the remembered interval index (1-based) and
// COLUMN whether L runs down the first column: *LO its lower point, *FRAC
// the position of U in it and *DFDU the derivative of that position.
void linearCell(const TableRecord& t, const Line& L, int* cache, double u, bool column, int* lo,
                double* frac, double* dfdu) {
  const int k = linearIndex(L, *cache - 1, u);
  *cache = k + 1;
  checkLinearInterval(t, L, k, column);
  *lo = k - 1;
  *dfdu = 1.0 / (L.x(k) - L.x(k - 1));
  *frac = (u - L.x(*lo)) * *dfdu;
}

// Akima's interpolation on a line: k is the cached index (1..n+1).
double akimaValue(const Line& L, int* kCache, double u, bool deriv) {
  const int n = L.n;
  int k = *kCache;
  if (k < 1) k = 1;
  if (k > n + 1) k = n + 1;
  while (k <= n && u > L.x(k - 1)) ++k;
  while (k > 1 && u < L.x(k - 2)) --k;
  *kCache = k;
  if (k == 1) {
    const double h0 = L.h(0);
    const double h1 = n > 2 ? L.h(1) : 1.0;
    const double w = n > 2 ? h1 : 1.0;
    const double mm1 = L.m(-1);
    const double correction =
        n > 2 ? h1 * (L.m(0) - L.m(1)) * (h0 - h1) / ((h0 + h1) * (h0 + h1)) : 0.0;
    const double tL = 0.5 * (mm1 + L.m(-2) - correction);
    const double xL = L.x(0) - w;
    return cubic(L.y(0) - mm1 * w, tL, akimaDerivative(L, 0), mm1, w, u - xL, deriv);
  }
  if (k == n + 1) {
    const double w = n > 2 ? L.h(n - 3) : 1.0;
    const double correction = n > 2 ? L.h(n - 3) * (L.m(n - 3) - L.m(n - 2)) *
                                          (L.h(n - 3) - L.h(n - 2)) /
                                          ((L.h(n - 2) + L.h(n - 3)) * (L.h(n - 2) + L.h(n - 3)))
                                    : 0.0;
    const double tR = 0.5 * (L.m(n - 1) + L.m(n) - correction);
    return cubic(L.y(n - 1), akimaDerivative(L, n - 1), tR, L.m(n - 1), w, u - L.x(n - 1), deriv);
  }
  const int j = k - 2;
  return cubic(L.y(j), akimaDerivative(L, j), akimaDerivative(L, j + 1), L.m(j), L.h(j), u - L.x(j),
               deriv);
}

double eval1D(double tableID, double column, double u, bool deriv) {
  TableRecord& t = checkKind(tableID, 1);
  const int c = checkColumn(t, column);
  if (t.nrow == 1) return deriv ? 0.0 : el(t, 0, c);
  Line L{&t, 0, 0, 0, c, 1, 0, t.nrow};
  if (t.nipoType == 0) {
    int k = t.lastRow;
    if (!(k >= 1 && k <= L.n - 1 && (k == L.n - 1 || !(u > L.x(k))) &&
          (k == 1 || !(u < L.x(k - 1)))))
      k = linearIndex(L, k, u);  // u left the interval of the last call
    t.lastRow = k;
    const double x0 = L.x(k - 1), x1 = L.x(k);
    if (!(x0 < x1)) checkLinearInterval(t, L, k, true);
    const double y0 = L.y(k - 1);
    const double slope = (L.y(k) - y0) / (x1 - x0);
    return deriv ? slope : y0 + slope * (u - x0);
  }
  return akimaValue(L, &t.lastRow, u, deriv);
}

// ---------------------------------------------------------------------------
// Two dimensions. Grid u1: rows 1..nrow-1 of column 0; grid u2: columns
// 1..ncol-1 of row 0; z(a, b) = el(a + 1, b + 1) for grid indices a, b.

struct Grid {
  const TableRecord* t;
  int L, M;
  double g1(int a) const { return el(*t, a + 1, 0); }
  double g2(int b) const { return el(*t, 0, b + 1); }
  double z(int a, int b) const { return el(*t, a + 1, b + 1); }
  // The line along u1 at grid column b, and along u2 at grid row a.
  Line alongU1(int b) const { return Line{t, 1, 0, 1, b + 1, 1, 0, L}; }
  Line alongU2(int a) const { return Line{t, 0, 1, a + 1, 1, 0, 1, M}; }
};

// Slope along u1 of cell row a (a = -2..L) at grid column b, extrapolated.
double slopeU1(const Grid& G, int a, int b) { return G.alongU1(b).m(a); }

// Cross difference of the cell (a, b): the u2 difference of the u1 slopes,
// extrapolated linearly beyond the grid in both directions.
double cross(const Grid& G, int a, int b) {
  const int M = G.M;
  if (M == 2) b = 0;
  if (b < 0) return 2 * cross(G, a, b + 1) - cross(G, a, b + 2);
  if (b > M - 2) return 2 * cross(G, a, b - 1) - cross(G, a, b - 2);
  return (slopeU1(G, a, b + 1) - slopeU1(G, a, b)) / (G.g2(b + 1) - G.g2(b));
}

struct CornerData {
  double z, zx, zy, zxy;
};

CornerData corner(const Grid& G, int a, int b) {
  CornerData c;
  c.z = G.z(a, b);
  double wx2, wx3, wy2, wy3;
  c.zx = akimaDerivative(G.alongU1(b), a, &wx2, &wx3);
  c.zy = akimaDerivative(G.alongU2(a), b, &wy2, &wy3);
  if (wx2 + wx3 == 0.0) wx2 = wx3 = 1.0;
  if (wy2 + wy3 == 0.0) wy2 = wy3 = 1.0;
  c.zxy = (wx2 * (wy2 * cross(G, a - 1, b - 1) + wy3 * cross(G, a - 1, b)) +
           wx3 * (wy2 * cross(G, a, b - 1) + wy3 * cross(G, a, b))) /
          ((wx2 + wx3) * (wy2 + wy3));
  return c;
}

// Bicubic Hermite patch of the cell with grid indices (a, b)..(a+1, b+1),
// also evaluated outside the cell for points beyond the grid.
double bicubic(const Grid& G, int a, int b, double u1, double u2, double du1, double du2,
               bool deriv) {
  const double h = G.g1(a + 1) - G.g1(a), k = G.g2(b + 1) - G.g2(b);
  const double s = (u1 - G.g1(a)) / h, t = (u2 - G.g2(b)) / k;
  auto H = [](int i, double x) {
    return i == 0 ? 1 - 3 * x * x + 2 * x * x * x : 3 * x * x - 2 * x * x * x;
  };
  auto Gb = [](int i, double x) { return i == 0 ? x - 2 * x * x + x * x * x : -x * x + x * x * x; };
  auto dH = [](int i, double x) { return i == 0 ? -6 * x + 6 * x * x : 6 * x - 6 * x * x; };
  auto dG = [](int i, double x) { return i == 0 ? 1 - 4 * x + 3 * x * x : -2 * x + 3 * x * x; };
  double v = 0, vx = 0, vy = 0;
  for (int p = 0; p < 2; ++p)
    for (int q = 0; q < 2; ++q) {
      const CornerData c = corner(G, a + p, b + q);
      v += c.z * H(p, s) * H(q, t) + c.zx * h * Gb(p, s) * H(q, t) + c.zy * k * H(p, s) * Gb(q, t) +
           c.zxy * h * k * Gb(p, s) * Gb(q, t);
      if (deriv) {
        vx += (c.z * dH(p, s) * H(q, t) + c.zx * h * dG(p, s) * H(q, t) +
               c.zy * k * dH(p, s) * Gb(q, t) + c.zxy * h * k * dG(p, s) * Gb(q, t)) /
              h;
        vy += (c.z * H(p, s) * dH(q, t) + c.zx * h * Gb(p, s) * dH(q, t) +
               c.zy * k * H(p, s) * dG(q, t) + c.zxy * h * k * Gb(p, s) * dG(q, t)) /
              k;
      }
    }
  return deriv ? du1 * vx + du2 * vy : v;
}

// Cell search of the spline: index 1..L+1 as in the published routine
// (1 below the first grid value, L+1 above the last), cached.
int splineCell(const Line& L, int k, double u) {
  const int n = L.n;
  if (k < 1) k = 1;
  if (k > n + 1) k = n + 1;
  while (k <= n && u >= L.x(k - 1)) ++k;
  while (k > 1 && u < L.x(k - 2)) --k;
  return k;
}

double eval2D(double tableID, double u1, double u2, double du1, double du2, bool deriv) {
  TableRecord& t = checkKind(tableID, 2);
  Grid G{&t, t.nrow - 1, t.ncol - 1};
  if (G.L == 1 && G.M == 1) return deriv ? 0.0 : G.z(0, 0);
  if (t.nipoType == 0) {
    // Bilinear, also outside the grid (border cell); a single grid value
    // in one direction makes the table constant in that direction.
    int a0 = 0, a1 = 0, b0 = 0, b1 = 0;
    double s = 0, r = 0, dsdu = 0, drdu = 0;
    if (G.L > 1) {
      linearCell(t, G.alongU1(0), &t.lastRow, u1, true, &a0, &s, &dsdu);
      a1 = a0 + 1;
    }
    if (G.M > 1) {
      Line L2 = G.alongU2(0);
      L2.yRow0 = 0;
      linearCell(t, L2, &t.lastColumn, u2, false, &b0, &r, &drdu);
      b1 = b0 + 1;
    }
    const double z00 = G.z(a0, b0), z10 = G.z(a1, b0), z01 = G.z(a0, b1), z11 = G.z(a1, b1);
    const double lo = z00 + s * (z10 - z00), hi = z01 + s * (z11 - z01);
    if (!deriv) return lo + r * (hi - lo);
    const double dz1 = ((z10 - z00) + r * ((z11 - z01) - (z10 - z00))) * dsdu;
    const double dz2 = (hi - lo) * drdu;
    return du1 * dz1 + du2 * dz2;
  }
  if (G.L < 2) {
    amatSetMessage("Number of x values <= 1");
    fail();
  }
  if (G.M < 2) {
    amatSetMessage("Number of y values <= 1");
    fail();
  }
  // Grid lines from 0 as cell search lines.
  Line L1 = G.alongU1(0);
  Line L2 = G.alongU2(0);
  const int i = splineCell(L1, t.lastRow - 1, u1);
  const int j = splineCell(L2, t.lastColumn - 1, u2);
  t.lastRow = i + 1;
  t.lastColumn = j + 1;
  // Cell i (1..L+1) -> the polynomial of grid cell a (0..L-2): outside the
  // grid the border cell's polynomial continues.
  int a = i - 2, b = j - 2;
  if (a < 0) a = 0;
  if (a > G.L - 2) a = G.L - 2;
  if (b < 0) b = 0;
  if (b > G.M - 2) b = G.M - 2;
  return bicubic(G, a, b, u1, u2, du1, du2, deriv);
}

// ---------------------------------------------------------------------------
// Time tables: the abscissa is the simulation time, equal consecutive times
// are jumps. The interval (x_(k-1), x_k), k = lastRow, moves only at events;
// each table time ahead is announced as a time event.

inline double timeAt(const TableRecord& t, int k) { return el(t, k, 0); }

// Has time s reached table time x (relative tolerance 1e-6, widened by
// `extra` for periodic tables)?
inline bool reached(double s, double x, double extra) {
  return s >= x - std::fabs(x) * 1e-6 - extra;
}

double periodOf(const TableRecord& t) { return timeAt(t, t.nrow - 1) - timeAt(t, 0); }

double timeMargin(const TableRecord& t) { return t.extrapolation == 2 ? periodOf(t) * 1e-6 : 0.0; }

TableRecord& checkTimeTable(double tableID) {
  TableRecord& t = *tblCheckId(tableID);
  if (t.nipo != 0) {
    amatSetMessage(
        "Table \"%.200s(%d,%d)\" is not defined for time-interpolation\n(table defined for "
        "%dD-interpolation).\n",
        shown(t), t.nrow, t.ncol, t.nipo);
    fail();
  }
  return t;
}

int checkTimeColumn(const TableRecord& t, double column) {
  return checkColumnFor(t, column, "time");
}

// Value of column c on the interval (x_(k-1), x_k) at local time s, also
// outside the interval. A zero-length interval (a jump, also one that ends
// the table) gives the value at x_k. The spline is Akima's cubic of the
// interval within the run of strictly increasing times around it, so that
// no jump enters its slopes. Its end derivatives use the slopes of the
// intervals up to two on either side (points k - 3 .. k + 2), so the run
// is looked at only that far: an evaluation costs the same in a table of
// any length.
double timeIntervalValue(const TableRecord& t, int c, int k, double s, bool tolerant) {
  const double x0 = timeAt(t, k - 1), x1 = timeAt(t, k);
  const double limit = tolerant ? x1 - std::fabs(x1) * 1e-6 - timeMargin(t) : x1;
  if (!(limit > x0)) return el(t, k, c);
  if (t.nipoType == 0)
    return el(t, k - 1, c) + (el(t, k, c) - el(t, k - 1, c)) * (s - x0) / (x1 - x0);
  int s0 = k - 1, s1 = k;
  while (s0 > 0 && s0 > k - 3 && timeAt(t, s0 - 1) < timeAt(t, s0)) --s0;
  while (s1 < t.nrow - 1 && s1 < k + 2 && timeAt(t, s1) < timeAt(t, s1 + 1)) ++s1;
  const Line L{&t, s0, 0, s0, c, 1, 0, s1 - s0 + 1};
  const int j = k - 1 - s0;
  return cubic(L.y(j), akimaDerivative(L, j), akimaDerivative(L, j + 1), L.m(j), L.h(j), s - L.x(j),
               false);
}

// Events and state of an extrapolating table at local time s (interval k
// already moved on).
void timeTableEvents(TableRecord& t, double s) {
  const int k = t.lastRow;
  const double extra = timeMargin(t);
  const bool afterLast = reached(s, timeAt(t, t.nrow - 1), extra);
  t.state = 0;
  if (t.extrapolation == 0) {
    if (!reached(s, timeAt(t, 0), extra)) {
      evtRegisterTimeEvent(timeAt(t, 0) + t.periodShift);
      t.state = 2;
    } else if (afterLast) {
      t.state = 3;
    } else {
      evtRegisterTimeEvent(t.periodShift + timeAt(t, k));
    }
  } else if (t.nrow < 2) {
    // One row: no interval and no table time ahead (row k = 1 does not
    // exist); the value is constant.
  } else if (t.extrapolation == 1) {
    if (!afterLast) evtRegisterTimeEvent(t.periodShift + timeAt(t, k));
  } else {
    evtRegisterTimeEvent(t.periodShift + timeAt(t, k));
  }
}

// Moves k on from lastRow over every table time that local time s reached.
void timeTableAdvance(TableRecord& t, double s) {
  int k = t.lastRow;
  const double extra = timeMargin(t);
  while (k < t.nrow - 1 && reached(s, timeAt(t, k), extra)) ++k;
  t.lastRow = k;
}

}  // namespace

int tblRound(double x) {
  // Outside the int range (or not a number) the result is the nearest end
  // of the range, INT_MIN for NaN, so that no such ID or column is taken
  // for a valid one.
  if (!(x > -2147483648.5)) return INT_MIN;
  if (!(x < 2147483647.5)) return INT_MAX;
  // IDs and columns are whole numbers: those need no rounding.
  const int whole = static_cast<int>(x);
  if (static_cast<double>(whole) == x) return whole;
  return static_cast<int>(std::lround(x));
}

TableRecord* tblCheckId(double tableID) {
  const int id = tblRound(tableID);
  if (id < 0 || id > lastTableId) {
    amatSetMessage("ID (= %d) of a table is not in the range 0 .. %d\n", id,
                   lastTableId < 0 ? 0 : lastTableId);
    fail();
  }
  return &tables[id];
}

namespace {

// Both absent, or equal texts.
bool sameText(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return strcmp(a, b) == 0;
}

}  // namespace

double korTableInit(double nipoArg, double nipoTypeArg, const char* tableName, const char* fileName,
                    const double* table, int nrow, int ncol, double colWiseArg) {
  const int nipo = tblRound(nipoArg);
  const int nipoType = tblRound(nipoTypeArg);
  if (nipo < 0 || nipo > 2) {
    amatSetMessage(
        "Argument 1 (nipo=%d) of function \"korTableInit\"\nhas to be 0 "
        "(time-interpolation), 1 (1D-interpolation)\nor 2 (2D-interpolation).\n",
        nipo);
    fail();
  }
  if (nipoType < 0 || nipoType > 1) {
    amatSetMessage(
        "Argument 1 (nipoType=%d) of function \"korTableInit\"\nhas to be 0 (linear), "
        "or 1 (spline)\n",
        nipoType);
    fail();
  }
  TableRecord t;
  memset(&t, 0, sizeof t);
  t.nipo = nipo;
  t.nipoType = nipoType;
  const bool haveName = given(tableName), haveFile = given(fileName);
  if (!haveName) {
    if (haveFile) {
      amatSetMessage(
          "The file name for a table (= \"%.300s\") is defined,\nbut not the "
          "corresponding table name (tableName).\n",
          fileName);
      fail();
    }
    t.data = table;
    t.nrow = nrow;
    t.ncol = ncol;
    t.colWise = tblRound(colWiseArg) != 0;
  } else if (haveFile) {
    FileNode* f = cachedFile(fileName);
    const AmatMatrix* found = nullptr;
    for (int k = 0; k < f->count && !found; ++k)
      if (f->matrices[k].name && strcmp(f->matrices[k].name, tableName) == 0)
        found = &f->matrices[k];
    if (!found) {
      amatSetMessage("Matrix \"%.200s\" not found on file \"%.200s\".\n", tableName, fileName);
      fail();
    }
    if (found->type != doubleMatrix) {
      amatSetMessage("Table matrix \"%.200s\" has not the required datatype\n", tableName);
      fail();
    }
    t.data = static_cast<const double*>(found->data);
    t.nrow = found->nrow;
    t.ncol = found->ncol;
    t.colWise = 1;
  } else {
    int dims[2] = {0, 0}, colWise = 0;
    const double* data = nullptr;
    usertab(tableName, nipo, dims, &colWise, &data);
    t.data = data;
    t.nrow = dims[0];
    t.ncol = dims[1];
    t.colWise = colWise;
  }
  const char* name = haveName ? tableName : "NoName";
  checkDimensions(name, nipo, t.nrow, t.ncol);
  {
    // The order checks name the table by the caller's text; nothing is
    // copied before they passed.
    TableRecord view = t;
    view.tableName = const_cast<char*>(name);
    checkOrder(view);
  }
  // A model that initialises again registers the same table again: it
  // gets the record it had, so that repeated initialisations never use up
  // the store.
  for (int id = 0; id <= lastTableId; ++id) {
    TableRecord& r = tables[id];
    if (r.data == t.data && r.nrow == t.nrow && r.ncol == t.ncol && r.colWise == t.colWise &&
        r.nipo == t.nipo && r.nipoType == t.nipoType &&
        sameText(r.tableName, haveName ? tableName : nullptr) &&
        sameText(r.fileName, haveFile ? fileName : nullptr)) {
      r.lastRow = nipo == 2 ? 2 : 1;
      r.lastColumn = nipo == 2 ? 2 : 1;
      return static_cast<double>(id);
    }
  }
  if (lastTableId + 1 >= tblMaxTables) {
    amatSetMessage(
        "The maximum number of tables (= %d) is reached.\nNo more table memory is "
        "available\n",
        tblMaxTables);
    fail();
  }
  // The names are copied: the caller's texts may live in temporary memory.
  t.tableName = haveName ? copyText(tableName) : nullptr;
  t.fileName = haveFile ? copyText(fileName) : nullptr;
  t.extrapolation = 1;
  t.lastRow = nipo == 2 ? 2 : 1;
  t.lastColumn = nipo == 2 ? 2 : 1;
  lastTableId += 1;
  tables[lastTableId] = t;
  return static_cast<double>(lastTableId);
}

double tblValue1D(double tableID, double column, double u) {
  return eval1D(tableID, column, u, false);
}

double tblDerivative1D(double tableID, double column, double u, double der_u) {
  return der_u * eval1D(tableID, column, u, true);
}

double tblValue2D(double tableID, double u1, double u2) {
  return eval2D(tableID, u1, u2, 0, 0, false);
}

double tblDerivative2D(double tableID, double u1, double u2, double der_u1, double der_u2) {
  return eval2D(tableID, u1, u2, der_u1, der_u2, true);
}

void tblPrint() {
  int a = 9, b = 1;
  for (int id = 0; id <= lastTableId; ++id) {
    if (tables[id].fileName) a = std::max(a, static_cast<int>(strlen(tables[id].fileName)));
    if (tables[id].tableName) b = std::max(b, static_cast<int>(strlen(tables[id].tableName)));
  }
  if (a > 300) a = 300;
  if (b > 300) b = 300;
  char line[800];
  const int len = snprintf(line, sizeof line, " %-*s  table", a, "file name");
  msgLine(line);
  line[0] = ' ';
  for (int k = 1; k < len && k < static_cast<int>(sizeof line) - 1; ++k) line[k] = '_';
  line[len < static_cast<int>(sizeof line) ? len : static_cast<int>(sizeof line) - 1] = '\0';
  msgLine(line);
  msgLine("");
  for (int id = 0; id <= lastTableId; ++id) {
    const TableRecord& t = tables[id];
    snprintf(line, sizeof line, " %-*.300s  %-*.300s(%d,%d)", a, t.fileName ? t.fileName : "", b,
             t.tableName ? t.tableName : "", t.nrow, t.ncol);
    msgLine(line);
  }
  msgLine(" ");
}

void tblFreeAll() {
  while (cacheHead) {
    FileNode* f = cacheHead;
    cacheHead = f->next;
    for (int k = 0; k < f->count; ++k) amatFree(&f->matrices[k]);
    free(f->matrices);
    free(f->fileName);
    free(f);
  }
  for (int id = 0; id <= lastTableId && id < tblMaxTables; ++id) {
    free(tables[id].tableName);
    free(tables[id].fileName);
    memset(&tables[id], 0, sizeof(TableRecord));
  }
  lastTableId = -1;
}

// ---------------------------------------------------------------------------
// Time tables.

double tblTimeInit(double t, double nipoType, const char* tableName, const char* fileName,
                   const double* table, int nrow, int ncol, double colWise) {
  const double id = korTableInit(0.0, nipoType, tableName, fileName, table, nrow, ncol, colWise);
  TableRecord& r = tables[static_cast<int>(id)];
  int k = 1;
  if (r.nrow > 2) {
    while (timeAt(r, k) <= t && k < r.nrow - 1) ++k;
    while (k > 1 && t < timeAt(r, k - 1)) --k;
  }
  r.lastRow = k;
  if (k < r.nrow - 1) evtRegisterTimeEvent(timeAt(r, k));
  return id;
}

double tblTimeValue(double tableID, double column, double t, int event) {
  TableRecord& r = checkTimeTable(tableID);
  const int c = checkTimeColumn(r, column);
  if (r.nrow == 1) return el(r, 0, c);
  int k = r.lastRow;
  if (event && k < r.nrow - 1) {
    if (reached(t, timeAt(r, k), 0.0)) {
      while (k < r.nrow - 1 && reached(t, timeAt(r, k), 0.0)) ++k;
      r.lastRow = k;
      if (k < r.nrow - 1) evtRegisterTimeEvent(timeAt(r, k));
    } else {
      evtRegisterTimeEvent(timeAt(r, k));
    }
  }
  return timeIntervalValue(r, c, k, t, false);
}

double tblTimeInitExtrapolation(double /*t*/, double startTime, int nipoType, int extrapolation,
                                const char* tableName, const char* fileName, const double* table,
                                int nrow, int ncol, int colWise) {
  const double id = korTableInit(0.0, nipoType, tableName, fileName, table, nrow, ncol, colWise);
  TableRecord& r = tables[static_cast<int>(id)];
  if (extrapolation < 0 || extrapolation > 2) {
    amatSetMessage(
        "Extrapolation argument for table \"%.200s(%d,%d)\"\nis %d, which is wrong (should be 0, "
        "1 or 2).\n",
        shown(r), r.nrow, r.ncol, extrapolation);
    // The refused table is not kept.
    free(r.tableName);
    free(r.fileName);
    memset(&r, 0, sizeof r);
    lastTableId -= 1;
    fail();
  }
  r.extrapolation = extrapolation;
  r.startTime = startTime;
  r.lastRow = 1;
  r.state = 0;
  const double t0 = evtStartTime();
  const double P = periodOf(r);
  r.periodShift = (P > 0 && extrapolation == 2)
                      ? startTime + P * std::floor((t0 - startTime - timeAt(r, 0)) / P)
                      : startTime;
  if (!reached(t0, startTime, 0.0)) {
    r.state = 1;
    evtRegisterTimeEvent(startTime);
    return id;
  }
  const double s = t0 - r.periodShift;
  timeTableAdvance(r, s);
  timeTableEvents(r, s);
  return id;
}

double tblTimeValueExtrapolation(int tableID, int column, double t) {
  TableRecord& r = checkTimeTable(tableID);
  const int c = checkTimeColumn(r, column);
  if (mdlEventActive()) {
    if (!reached(t, r.startTime, 0.0)) {
      evtRegisterTimeEvent(r.startTime);
      return 0.0;
    }
    if (r.nrow == 1) return el(r, 0, c);
    r.state = 0;
    const double P = periodOf(r);
    const double extra = timeMargin(r);
    if (r.extrapolation == 2 && P > 0 && reached(t - r.periodShift, timeAt(r, r.nrow - 1), extra)) {
      double shift = r.startTime + (std::floor((t - r.startTime - timeAt(r, 0)) / P) - 1.0) * P;
      while (reached(t - shift, timeAt(r, r.nrow - 1), extra)) shift += P;
      r.periodShift = shift;
      r.lastRow = 1;
    }
    const double s = t - r.periodShift;
    timeTableAdvance(r, s);
    timeTableEvents(r, s);
  }
  if (r.state == 1) return 0.0;
  if (r.state == 2 || r.nrow < 2) return el(r, 0, c);
  if (r.state == 3) return el(r, r.nrow - 1, c);
  return timeIntervalValue(r, c, r.lastRow, t - r.periodShift, true);
}

namespace {
const TableRecord* timeTableOrNull(int tableID) {
  if (tableID < 0 || tableID > lastTableId) {
    amatSetMessage("ID (= %d) of a table is not in the range 0 .. %d\n", tableID,
                   lastTableId < 0 ? 0 : lastTableId);
    return nullptr;
  }
  return &tables[tableID];
}
}  // namespace

double tblTimeMin(int tableID) {
  const TableRecord* t = timeTableOrNull(tableID);
  return t ? timeAt(*t, 0) : 0.0;
}

double tblTimeMax(int tableID) {
  const TableRecord* t = timeTableOrNull(tableID);
  return t ? timeAt(*t, t->nrow - 1) : 0.0;
}
