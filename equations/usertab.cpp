// User tables compiled into the program (replace the list to add tables of
// your own): name, dimension (1 or 2), rows, columns and the numbers row by
// row.
#include <cstring>

#include "equations/tbl.h"
#include "files/amat.h"
#include "source/dsblock5/modelerror.h"

namespace {

struct UserTable {
  const char* name;
  int dimension;
  int nrow, ncol;
  const double* data;
};

const double testTable1[] = {0, 0, 1, 1, 2, 4, 3, 9, 4, 16, 5, 25};
const double testTable2[] = {0, 0, 0, 1, 2, 0.5, 2, 4, 1, 3, 6, 1.5};
const double testTable3[] = {0, 0, 2, 4, 0, 0, 5, 15, 1, 3, 10, 20, 2, 6, 15, 25};

const UserTable userTables[] = {
    {"TestTable_1", 1, 6, 2, testTable1},
    {"TestTable_2", 1, 4, 3, testTable2},
    {"TestTable_3", 2, 4, 4, testTable3},
};

}  // namespace

int usertab(const char* tableName, int nipo, int* dims, int* colWise, const double** data) {
  const char* name = tableName != nullptr ? tableName : "";
  for (const UserTable& t : userTables) {
    if (strcmp(t.name, name) != 0) continue;
    if (t.dimension != nipo) {
      amatSetMessage("%dD-interpolation required for %dD-table \"%.200s\"\n", nipo, t.dimension,
                     name);
      msgModelError(lastErrorMessage);
    }
    dims[0] = t.nrow;
    dims[1] = t.ncol;
    *colWise = 0;
    *data = t.data;
    return 0;
  }
  amatSetMessage(
      "The table matrix \"%.200s\" was not found in the user\nsupplied function "
      "\"usertab\" on file \"usertab\".\n",
      name);
  msgModelError(lastErrorMessage);
}
