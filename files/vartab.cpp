// Run-time variable table: registration of every signal and parameter
// element, the initial-value tables and the name lookups.
#include "files/vartab.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/msg.h"
#include "files/dsin.h"

// Keeps one global table with a record for each registered signal, alias and parameter element, in
// order of registration, with Time as record 0. The parameter counts are announced first, then
// vartabAllocate sizes everything, then the aadcs_ and aadcp_ calls append records, and the
// attribute and constant calls act on the latest definition. Per-type index arrays lead from a
// definition type and element to its record, and the record leads back. vartabAllocateInitial
// later derives the start-value tables from the records, borrowing their texts. Failed storage
// during registration drops the whole table through vartabReset.
VartabState vartab;

namespace {

// Category of each definition type X U Y Z W D P.
const int32_t kCategoryOf[vtTypes] = {rvState,     rvInput,      rvOutput,   rvTime,
                                      rvAuxiliary, rvDerivative, rvParameter};
// Definition type of each category 1..6 (index 0 unused).
const int32_t kTypeOfCategory[7] = {-1, vtP, vtX, vtD, vtY, vtU, vtW};

// A null text becomes an empty one, so a null result means only that malloc failed.
char* copyText(const char* text) {
  if (text == nullptr) text = "";
  size_t n = std::strlen(text);
  char* p = static_cast<char*>(std::malloc(n + 1));
  if (p != nullptr) std::memcpy(p, text, n + 1);
  return p;
}

// name followed by the subscripts of element k (1-based, first dimension
// fastest), e.g. "x(2,1)".
char* elementName(const char* name, int32_t ndim, const int32_t* dims, int32_t k) {
  // The 3 covers both parentheses and the terminator; 12 per dimension is enough for a comma and
  // ten digits.
  size_t n = std::strlen(name) + 3 + static_cast<size_t>(ndim) * 12;
  char* p = static_cast<char*>(std::malloc(n));
  if (p == nullptr) return nullptr;
  int pos = std::snprintf(p, n, "%s(", name);
  // Peels off one subscript per dimension from the zero-based position. For dims 2 x 3 and k = 5,
  // rest is 4: the first subscript is 4 % 2 + 1 = 1, rest becomes 2, the second is 2 % 3 + 1 = 3,
  // giving "x(1,3)".
  long rest = k - 1;
  for (int32_t d = 0; d < ndim && pos > 0 && static_cast<size_t>(pos) < n; ++d) {
    // A dimension of zero or less counts as 1, which avoids a division by zero.
    long dimd = dims[d] > 0 ? dims[d] : 1;
    long sub = rest % dimd + 1;
    rest /= dimd;
    pos += std::snprintf(p + pos, n - pos, d == 0 ? "%ld" : ",%ld", sub);
  }
  if (pos > 0 && static_cast<size_t>(pos) < n) std::snprintf(p + pos, n - pos, ")");
  return p;
}

void wrongCounters(int32_t typ, int32_t ndim, int32_t idim, const char* name) {
  msgPrintf(
      2, "Error should never occur. Wrong counters.\ntyp = %d, ndim = %d, idim = %d, name = %s\n",
      typ, ndim, idim, name);
}

void wrongCountersVector(int32_t typ, int32_t ndim, int32_t idim, int32_t nelem, const char* name) {
  msgPrintf(2,
            "Error should never occur. Wrong counters.\ntyp = %d, ndim = %d, idim = %d, nelem = "
            "%d, name = %s\n",
            typ, ndim, idim, nelem, name);
}

// Releases every record, not just the one that failed. Later registrations then stop at
// tableReady, because runVariables is null.
void outOfMemory(int32_t* ierr) {
  msgPrintf(2, "Not enough storage in order to store all the signal names\n");
  vartabReset();
  *ierr = 1;
}

// Frees the arrays only: the texts they point to belong to the run-time records. A null
// initialEntries also tells vartabAllocateInitial that it has to build the tables again.
void freeInitialArrays() {
  std::free(vartab.initialNames);
  std::free(vartab.initialDescriptions);
  std::free(vartab.initialEntries);
  vartab.initialNames = nullptr;
  vartab.initialDescriptions = nullptr;
  vartab.initialEntries = nullptr;
  vartab.ni = 0;
  vartab.np = vartab.nx = vartab.nu = vartab.ny = vartab.nw = 0;
}

// Fills a fresh record; takes ownership of `name`. Returns false (and frees
// name) when a text cannot be copied.
bool fillRecord(int32_t rec, char* name, const char* descr, int32_t category) {
  RunVariable& r = vartab.runVariables[rec];
  std::memset(&r, 0, sizeof r);
  r.name = name;
  r.description = copyText(descr);
  if (r.name == nullptr || r.description == nullptr) {
    std::free(r.name);
    std::free(r.description);
    // vartabReset walks all nrec records, so pointers already freed must not stay behind in this
    // one.
    r.name = r.description = nullptr;
    return false;
  }
  r.category = category;
  // -1 stands for "none" in the index fields, since 0 is a valid element and type. An aliasSign of
  // 0 marks an alias without a target.
  r.elementIndex = -1;
  r.defType = -1;
  r.defElement = -1;
  r.aliasType = -1;
  r.aliasElement = -1;
  r.aliasSign = 0;
  return true;
}

// Registers the next record as the next element of definition type `type`.
bool registerElement(int32_t type, char* name, const char* descr, int32_t elementIndex) {
  // Callers have checked the room in both the record array and the arrays of this type; nothing is
  // checked again here. The counters move only after fillRecord succeeds, so a failure leaves them
  // as they were.
  const int32_t rec = vartab.next;
  if (!fillRecord(rec, name, descr, kCategoryOf[type])) return false;
  RunVariable& r = vartab.runVariables[rec];
  const int32_t k = vartab.count[type];
  r.elementIndex = elementIndex;
  r.defType = static_cast<int16_t>(type);
  r.defElement = k;
  // Links both ways: the element leads to its record, and defType with defElement lead from the
  // record back.
  vartab.element[type][k] = rec;
  // Numbers from 1 the elements that vartabAllocateInitial will list, so number minus 1 is the
  // index of the entry there. Z elements have category rvTime and keep number 0: registering an X,
  // a Z and a U gives 1, 0 and 2. Both places must skip the same categories.
  if (r.category != rvTime) {
    vartab.varCounter += 1;
    vartab.varNumber[type][k] = vartab.varCounter;
  }
  vartab.count[type] += 1;
  vartab.next += 1;
  return true;
}

// Reports failure only by leaving vartab.next unchanged, which the callers compare. A non-null
// ownedName is taken over, also on failure; otherwise name is copied.
void registerAlias(const char* name, const char* descr, int32_t targetType, int32_t targetElement,
                   int32_t sign, bool resolved, char* ownedName) {
  const int32_t rec = vartab.next;
  char* nm = ownedName != nullptr ? ownedName : copyText(name);
  if (!fillRecord(rec, nm, descr, rvAlias)) return;
  RunVariable& r = vartab.runVariables[rec];
  if (resolved) {
    r.aliasType = static_cast<int16_t>(targetType);
    r.aliasElement = targetElement;
    // Reduces the sign to -1 or 1, and a sign of 0 becomes 1, because a stored 0 would mean
    // unresolved.
    r.aliasSign = static_cast<int16_t>(sign < 0 ? -1 : 1);
  }
  vartab.next += 1;
}

// Remembers the range of records that vartabMarkConstant and setLastAttributes will change, so
// those calls must follow their definition before the next one is registered.
void setLastDefinition(int32_t first, int32_t count, int32_t type) {
  vartab.lastFirst = first;
  vartab.lastCount = count;
  vartab.lastType = type;
}

bool tableReady(int32_t* ierr) {
  if (vartab.runVariables == nullptr) {
    msgPrintf(2, "Error should never occur. Wrong counters.\n");
    *ierr = 1;
    return false;
  }
  return true;
}

// Yields 0 for double, 2 for integer and 1 for logical. This differs from the slots of dpCount,
// where integer is 1 and logical is 2, so the two numberings must not be mixed.
int32_t dataTypeOf(int32_t typeCode) { return typeCode == 3 ? 0 : (typeCode == 1 ? 2 : 1); }

// Position in the double parameter vector of the next parameter element of
// this type: doubles first, then integers, then logicals.
int32_t dpPosition(int32_t typeCode) {
  // Needs the totals from vartabSetParameterCount, as they fix where each group begins. With ndp =
  // 3 and nip = 2, the second integer gets 3 + 1 = 4 and the first logical gets 5.
  if (typeCode == 3) return vartab.dpCount[0];
  if (typeCode == 1) return vartab.ndp + vartab.dpCount[1];
  return vartab.ndp + vartab.nip + vartab.dpCount[2];
}
void countParameter(int32_t typeCode) {
  // Must run after the element is registered: dpPosition reads the same counter, and counting
  // first would shift the position by one.
  vartab.dpCount[typeCode == 3 ? 0 : (typeCode == 1 ? 1 : 2)] += 1;
}

// Compares two names with all blanks removed.
bool sameIgnoringBlanks(const char* a, const char* b) {
  for (;;) {
    while (*a == ' ') ++a;
    while (*b == ' ') ++b;
    // Testing for a difference first means that a terminator in a is matched by one in b. "x( 2,
    // 1)" equals "x(2,1)", but case still matters.
    if (*a != *b) return false;
    if (*a == '\0') return true;
    ++a;
    ++b;
  }
}

}  // namespace

void vartabReset() {
  if (vartab.runVariables != nullptr) {
    // Covers unused records too; calloc left their pointers null, and free accepts that.
    for (int32_t i = 0; i < vartab.nrec; ++i) {
      std::free(vartab.runVariables[i].name);
      std::free(vartab.runVariables[i].description);
    }
  }
  std::free(vartab.runVariables);
  for (int t = 0; t < vtTypes; ++t) {
    std::free(vartab.element[t]);
    std::free(vartab.varNumber[t]);
  }
  std::free(vartab.resultNames);
  std::free(vartab.resultDescriptions);
  std::free(vartab.dataInfo);
  std::free(vartab.columnList);
  if (vartab.resultAllocated) {
    // The description matrices may still lend the table's arrays.
    AmatMatrix* lent[3] = {&vartab.result.name, &vartab.result.description, &vartab.result.info};
    void* own[3] = {vartab.resultNames, vartab.resultDescriptions, vartab.dataInfo};
    // Takes the table's own arrays out of the matrices before atrajClear, which would otherwise
    // meet storage already freed above. Matrices holding other data are left for atrajClear.
    for (int i = 0; i < 3; ++i) {
      if (lent[i]->data != nullptr && lent[i]->data == own[i]) {
        lent[i]->data = nullptr;
        lent[i]->nrow = 0;
        lent[i]->ncol = 0;
      }
    }
    atrajClear(&vartab.result);
  }
  freeInitialArrays();
  // Also wipes the parameter counts and counters, leaving the state that the null tests elsewhere
  // treat as no table.
  std::memset(&vartab, 0, sizeof vartab);
  // Zero would name the Time record and type X, so "no definition yet" needs -1.
  vartab.lastFirst = -1;
  vartab.lastType = -1;
}

// Has to come before vartabAllocate, which adds maxCount[vtP] to the number of records and sizes
// the parameter arrays by it. Unlike the registration calls, it accepts a null ierr.
void vartabSetParameterCount(int32_t ndp, int32_t nip, int32_t nlp, int32_t* ierr) {
  vartab.ndp = ndp;
  vartab.nip = nip;
  vartab.nlp = nlp;
  vartab.maxCount[vtP] = ndp + nip + nlp;
  if (ierr != nullptr) *ierr = 0;
}

void vartabAllocate(int32_t total, const int32_t* counts, int32_t* ierr) {
  *ierr = 0;
  // A new table replaces an old one; the parameter counts announced for it
  // survive the release.
  const int32_t ndp = vartab.ndp, nip = vartab.nip, nlp = vartab.nlp;
  if (vartab.runVariables != nullptr) vartabReset();
  vartabSetParameterCount(ndp, nip, nlp, nullptr);

  // Parameters come on top of total. Record 0 goes to Time, so total has to include that record
  // and the aliases besides the signals if all are to fit.
  const long nrec = static_cast<long>(total) + vartab.maxCount[vtP];
  if (nrec < 1) {
    msgPrintf(2, "No signal elements defined.\n");
    *ierr = 1;
    return;
  }
  vartab.nrec = static_cast<int32_t>(nrec);
  // Stops at vtD: counts covers the signal types, while the limit for parameters was set by
  // vartabSetParameterCount. Negative counts become 0.
  for (int t = 0; t < vtD + 1; ++t) vartab.maxCount[t] = counts[t] > 0 ? counts[t] : 0;

  vartab.runVariables = static_cast<RunVariable*>(std::calloc(nrec, sizeof(RunVariable)));
  vartab.resultNames = static_cast<char**>(std::calloc(nrec, sizeof(char*)));
  vartab.resultDescriptions = static_cast<char**>(std::calloc(nrec, sizeof(char*)));
  vartab.dataInfo = static_cast<int32_t*>(std::calloc(4 * nrec, sizeof(int32_t)));
  vartab.columnList = static_cast<int32_t*>(std::calloc(nrec, sizeof(int32_t)));
  bool ok = vartab.runVariables && vartab.resultNames && vartab.resultDescriptions &&
            vartab.dataInfo && vartab.columnList;
  for (int t = 0; ok && t < vtTypes; ++t) {
    // At least one element is requested, since malloc(0) may return null and would look like a
    // failure.
    const size_t n = vartab.maxCount[t] > 0 ? vartab.maxCount[t] : 1;
    vartab.element[t] = static_cast<int32_t*>(std::malloc(n * sizeof(int32_t)));
    vartab.varNumber[t] = static_cast<int32_t*>(std::calloc(n, sizeof(int32_t)));
    ok = vartab.element[t] && vartab.varNumber[t];
    if (ok) {
      // Positions not yet registered answer -1 through vartabRecordOf.
      for (size_t i = 0; i < n; ++i) vartab.element[t][i] = -1;
    }
  }
  if (ok) {
    ok = atrajInit(&vartab.result, 2, atrajFloat) == 0;
    // Tells vartabReset whether the result structure was set up and needs atrajClear.
    vartab.resultAllocated = ok ? 1 : 0;
  }
  if (!ok) {
    outOfMemory(ierr);
    return;
  }

  // First positions in the driver's result row: time, X, U, Y, Z, W, D.
  vartab.firstPos[vtX] = 1;
  // Each block begins where the previous one ends, after time at 0. With 2 X, 1 U and 3 Y
  // elements, X starts at 1, U at 3, Y at 4 and Z at 7.
  for (int t = vtU; t <= vtD; ++t)
    vartab.firstPos[t] = vartab.firstPos[t - 1] + vartab.maxCount[t - 1];
  vartab.firstPos[vtP] = 0;

  // Time bypasses registerElement, so it has no definition type, uses up no element and gets no
  // variable number.
  if (!fillRecord(0, copyText("Time"), "Time in [s]", rvTime)) {
    outOfMemory(ierr);
    return;
  }
  vartab.runVariables[0].elementIndex = 0;
  vartab.next = 1;
  vartab.lastFirst = -1;
  vartab.lastType = -1;
}

void aadcs_s__(const char* name, const char* descr, int32_t type, int32_t* ierr) {
  *ierr = 0;
  if (!tableReady(ierr)) return;
  // The caller's type counts from 1 in the order X U Y Z W D; parameters are refused here and go
  // through the aadcp_ calls.
  const int32_t t = type - 1;
  if (t < vtX || t > vtD || vartab.count[t] >= vartab.maxCount[t] || vartab.next >= vartab.nrec) {
    wrongCounters(type, 0, 0, name);
    *ierr = 1;
    return;
  }
  const int32_t rec = vartab.next;
  // The position is computed from the count before this element is added, so the first element of
  // a type lands on firstPos.
  if (!registerElement(t, copyText(name), descr, vartab.firstPos[t] + vartab.count[t])) {
    outOfMemory(ierr);
    return;
  }
  setLastDefinition(rec, 1, t);
}

void aadcs_s_vector(const char* name, const char* descr, int32_t type, int32_t ndim,
                    const int32_t* dims, int32_t nelem, int32_t* ierr) {
  *ierr = 0;
  if (!tableReady(ierr)) return;
  const int32_t t = type - 1;
  // The whole vector is checked before its first element is registered, so a refused one leaves
  // the table unchanged.
  if (t < vtX || t > vtD || nelem < 0 ||
      static_cast<long>(vartab.count[t]) + nelem > vartab.maxCount[t] ||
      static_cast<long>(vartab.next) + nelem > vartab.nrec) {
    // The count is looked up only for a valid type, because t would otherwise index outside the
    // array.
    wrongCountersVector(type, ndim, t >= vtX && t <= vtD ? vartab.count[t] : 0, nelem, name);
    *ierr = 1;
    return;
  }
  const int32_t first = vartab.next;
  for (int32_t k = 1; k <= nelem; ++k) {
    // A null name from elementName needs no test here: fillRecord turns it into the same failure
    // as a missing description.
    if (!registerElement(t, elementName(name, ndim, dims, k), descr,
                         vartab.firstPos[t] + vartab.count[t])) {
      outOfMemory(ierr);
      return;
    }
  }
  setLastDefinition(first, nelem, t);
}

void aadcs_sa__(const char* name, const char* descr, int32_t type, int32_t index, int32_t sign,
                int32_t* ierr) {
  *ierr = 0;
  if (!tableReady(ierr)) return;
  if (vartab.next >= vartab.nrec) {
    wrongCounters(type, 0, 0, name);
    *ierr = 1;
    return;
  }
  // A wrong type or index is only a warning. The alias still gets its record, but without a
  // target, and ierr stays 0.
  bool resolved = false;
  if (type < 1 || type > 7) {
    // 9999 comes from aadcs_sa_byname, which has already printed its own message for the unknown
    // name.
    if (type != 9999) {
      msgPrintf(1, "Type (= %d) of alias signal \"%s\" not in range 1..7\n", type, name);
    }
  } else if (index < 1 || index > vartab.maxCount[type - 1]) {
    msgPrintf(1, "Index (= %d) of alias signal \"%s\" is not in\nrange 1..%d\n", index, name,
              vartab.maxCount[type - 1]);
  } else {
    resolved = true;
  }
  const int32_t rec = vartab.next;
  // Type and index change from counting from 1 to counting from 0. The index was compared with
  // maxCount, not count, so an alias may come before the element it refers to.
  registerAlias(name, descr, type - 1, index - 1, sign, resolved, nullptr);
  if (vartab.next == rec) {
    outOfMemory(ierr);
    return;
  }
  // 7 is not among the definition types, so vartabMarkConstant refuses an alias, while attributes
  // can still be set on it.
  setLastDefinition(rec, 1, 7);
}

void aadcs_sa_byname(const char* name, const char* descr, const char* refname, int32_t sign,
                     int32_t* ierr) {
  *ierr = 0;
  if (!tableReady(ierr)) return;
  int32_t type = 9999;
  int32_t index = 0;
  // Only elements registered so far can be found, unlike references by index. Aliases are passed
  // over, so naming another alias ends as unknown.
  for (int32_t i = 1; i < vartab.next; ++i) {
    const RunVariable& r = vartab.runVariables[i];
    if (r.category != rvAlias && r.defType >= 0 && std::strcmp(r.name, refname) == 0) {
      type = r.defType + 1;
      index = r.defElement + 1;
      break;
    }
  }
  if (type == 9999) {
    msgPrintf(1, "Reference name \"%s\" for alias \"%s\" is unknown.\n", refname, name);
  }
  aadcs_sa__(name, descr, type, index, sign, ierr);
}

void aadcs_sa_vector(const char* name, const char* descr, int32_t type, int32_t startIndex,
                     int32_t ndim, const int32_t* dims, int32_t nelem, int32_t sign,
                     int32_t* ierr) {
  *ierr = 0;
  if (!tableReady(ierr)) return;
  if (nelem < 0 || static_cast<long>(vartab.next) + nelem > vartab.nrec) {
    wrongCountersVector(type, ndim, 0, nelem, name);
    *ierr = 1;
    return;
  }
  bool resolved = false;
  // Last element referred to, counted from 1: startIndex 3 with nelem 4 gives 6. The range is
  // accepted or left unresolved as a whole.
  const long last = static_cast<long>(startIndex) + nelem - 1;
  if (type < 1 || type > 6) {
    msgPrintf(1, "Type (= %d) of alias signal \"%s\" not in range 1..6\n", type, name);
  } else if (startIndex < 1 || last > vartab.maxCount[type - 1]) {
    msgPrintf(1, "Index (= %d..%ld) of alias signal \"%s\" not in\nrange 1..%d\n", startIndex, last,
              name, vartab.maxCount[type - 1]);
  } else {
    resolved = true;
  }
  const int32_t first = vartab.next;
  for (int32_t k = 1; k <= nelem; ++k) {
    char* nm = elementName(name, ndim, dims, k);
    const int32_t before = vartab.next;
    // The target counts from 0, hence the - 2 with k from 1: startIndex 3 and k = 1 give element
    // 2.
    if (nm != nullptr)
      registerAlias(nullptr, descr, type - 1, startIndex - 2 + k, sign, resolved, nm);
    // An unchanged counter covers both a missing element name and a failed copy inside
    // registerAlias.
    if (vartab.next == before) {
      outOfMemory(ierr);
      return;
    }
  }
  setLastDefinition(first, nelem, 7);
}

void aadcp_s_scalar(const char* name, const char* descr, int32_t typeCode, int32_t* ierr) {
  *ierr = 0;
  if (!tableReady(ierr)) return;
  if (vartab.count[vtP] >= vartab.maxCount[vtP]) {
    msgPrintf(2, "Error should never occur, too many parameters.\n");
    *ierr = 1;
    return;
  }
  if (vartab.next >= vartab.nrec) {
    msgPrintf(2, "Error should never occur, too many of something detected for parameters\n");
    *ierr = 1;
    return;
  }
  // 3 is double, 1 integer and -1 logical. Other codes must stop here, since the helpers would
  // treat them as logical.
  if (typeCode != 3 && typeCode != 1 && typeCode != -1) {
    msgPrintf(2, "Error should never occur, typ information of parameter is wrong.\n");
    *ierr = 1;
    return;
  }
  const int32_t rec = vartab.next;
  // For parameters elementIndex is a place in the double parameter vector, not in the result row.
  if (!registerElement(vtP, copyText(name), descr, dpPosition(typeCode))) {
    outOfMemory(ierr);
    return;
  }
  countParameter(typeCode);
  vartab.runVariables[rec].isConstant = 1;
  // Stores the data type where vartabAllocateInitial reads it through rvTypeMask.
  vartab.runVariables[rec].attributes = dataTypeOf(typeCode);
  setLastDefinition(rec, 1, vtP);
}

void aadcp_s__(const char* name, const char* descr, int32_t typeCode, int32_t ndim,
               const int32_t* dims, int32_t nelem, int32_t* ierr) {
  *ierr = 0;
  if (!tableReady(ierr)) return;
  if (typeCode != 3 && typeCode != 1 && typeCode != -1) {
    msgPrintf(2, "Error should never occur, typ information of parameter is wrong.\n");
    *ierr = 1;
    return;
  }
  if (nelem < 0 || static_cast<long>(vartab.count[vtP]) + nelem > vartab.maxCount[vtP] ||
      static_cast<long>(vartab.next) + nelem > vartab.nrec) {
    msgPrintf(2,
              "Error should never occur. Wrong counters.\ntyp = %d, npdim = %d, ipdim = %d, nelem "
              "= %d, name = %s\n",
              typeCode, ndim, vartab.count[vtP], nelem, name);
    *ierr = 1;
    return;
  }
  const int32_t first = vartab.next;
  for (int32_t k = 1; k <= nelem; ++k) {
    const int32_t rec = vartab.next;
    // The position is asked for anew for each element and countParameter follows at once, so the
    // elements of one vector lie next to each other.
    if (!registerElement(vtP, elementName(name, ndim, dims, k), descr, dpPosition(typeCode))) {
      outOfMemory(ierr);
      return;
    }
    countParameter(typeCode);
    vartab.runVariables[rec].isConstant = 1;
  }
  setLastDefinition(first, nelem, vtP);
}

void vartabMarkConstant(double value, int32_t* ierr) {
  *ierr = 0;
  // Without a table or a preceding definition the call does nothing and reports success.
  if (vartab.runVariables == nullptr || vartab.lastFirst < 0) return;
  const int32_t t = vartab.lastType;
  if (t == vtU || t == vtY || t == vtZ || t == vtW) {
    for (int32_t i = 0; i < vartab.lastCount; ++i) {
      vartab.runVariables[vartab.lastFirst + i].isConstant = 1;
    }
    return;
  }
  // The value appears only in this message and is stored nowhere; ierr stays 0.
  msgPrintf(1,
            "Function \"blo3co\" in DSblock is called to define a\nstate or state derivative "
            "constant (\"%s=%e\").\nThis is not possible.\n",
            vartab.runVariables[vartab.lastFirst].name, value);
}

static void setLastAttributes(int32_t attr) {
  if (attr <= 0 || vartab.runVariables == nullptr || vartab.lastFirst < 0) return;
  for (int32_t i = 0; i < vartab.lastCount; ++i) {
    // Replaces the attributes as a whole, including a data type stored earlier, so attr must carry
    // the type bits as well. Values of 0 or less leave the records alone.
    vartab.runVariables[vartab.lastFirst + i].attributes = attr;
  }
}

void vartabSetSignalAttributes(int32_t attr) { setLastAttributes(attr); }
void vartabSetParameterAttributes(int32_t attr) { setLastAttributes(attr); }
int vartabReleaseSignals() { return 0; }
int vartabReleaseParameters() { return 0; }

int vartabAllocateInitial() {
  // A second call keeps the existing tables and any start values in them. vartabFreeInitial has to
  // come first to pick up records added since.
  if (vartab.initialEntries != nullptr) return 0;
  if (vartab.runVariables == nullptr) return 0;
  int32_t ni = 0;
  int32_t byCategory[7] = {0, 0, 0, 0, 0, 0, 0};
  for (int32_t i = 1; i < vartab.next; ++i) {
    const int32_t c = vartab.runVariables[i].category;
    if (c >= rvParameter && c <= rvAuxiliary) {
      ++ni;
      ++byCategory[c];
    }
  }
  const size_t n = ni > 0 ? ni : 1;
  vartab.initialNames = static_cast<char**>(std::calloc(n, sizeof(char*)));
  if (vartab.initialNames == nullptr) {
    msgPrintf(2, "Not enough storage for initial variable names\n");
    return 1;
  }
  vartab.initialEntries =
      static_cast<InitialValueEntry*>(std::calloc(n, sizeof(InitialValueEntry)));
  if (vartab.initialEntries == nullptr) {
    freeInitialArrays();
    msgPrintf(2, "Not enough storage for initial variable data\n");
    return 1;
  }
  vartab.initialDescriptions = static_cast<char**>(std::calloc(n, sizeof(char*)));
  if (vartab.initialDescriptions == nullptr) {
    freeInitialArrays();
    msgPrintf(2, "Not enough storage for description strings\n");
    return 1;
  }
  int32_t k = 0;
  // Uses the same filter and order as the counting pass, which keeps k below ni and makes entry k
  // match variable number k + 1.
  for (int32_t i = 1; i < vartab.next; ++i) {
    const RunVariable& r = vartab.runVariables[i];
    if (r.category < rvParameter || r.category > rvAuxiliary) continue;
    // Borrowed from the record, so these tables must not outlive the run-time table.
    vartab.initialNames[k] = r.name;
    vartab.initialDescriptions[k] = r.description;
    InitialValueEntry& e = vartab.initialEntries[k];
    e.category = r.category;
    e.dataType = r.attributes & rvTypeMask;
    // Default until vartabSetStartValue changes it: parameters, states and inputs are fixed, while
    // outputs, derivatives and auxiliaries are free.
    e.kind = (r.category == rvParameter || r.category == rvState || r.category == rvInput) ? ivFixed
                                                                                           : ivFree;
    ++k;
  }
  // The counts are set only once all arrays exist. Derivatives are included in ni but have no
  // count of their own, so ni can exceed the sum of the other five.
  vartab.ni = ni;
  vartab.np = byCategory[rvParameter];
  vartab.nx = byCategory[rvState];
  vartab.ny = byCategory[rvOutput];
  vartab.nu = byCategory[rvInput];
  vartab.nw = byCategory[rvAuxiliary];
  return 0;
}

void vartabSetStartValue(int32_t category, int32_t element, double value, double min, double max,
                         double nominal, int32_t type) {
  // Calls that fit no entry are ignored without a message, here and in the checks below.
  if (vartab.initialEntries == nullptr || category < 1 || category > 6) return;
  const int32_t t = kTypeOfCategory[category];
  if (element < 1 || element > vartab.count[t]) return;
  const int32_t vn = vartab.varNumber[t][element - 1];
  // Elements registered after the tables were built have a number above ni and no entry to fill.
  if (vn < 1 || vn > vartab.ni) return;
  InitialValueEntry& e = vartab.initialEntries[vn - 1];
  // Types other than 1, 2 and 3 keep the present kind, but the values below are stored all the
  // same.
  if (type == 1) {
    e.kind = ivFixed;
  } else if (type == 2) {
    e.kind = ivDesired;
    // Entries start with weight 0; a weight set earlier is kept.
    if (e.weight == 0.0) e.weight = 1.0;
  } else if (type == 3) {
    e.kind = ivFree;
  }
  e.value = value;
  e.min = min;
  e.max = max;
  e.nominal = nominal;
}

// The arrays stay owned by the table and are valid until vartabFreeInitial or vartabReset. Before
// vartabAllocateInitial the names and entries are null.
char** vartabInitialTables(int32_t* np, int32_t* nx, int32_t* ny, int32_t* nu, int32_t* nw,
                           InitialValueEntry** entries) {
  *np = vartab.np;
  *nx = vartab.nx;
  *ny = vartab.ny;
  *nu = vartab.nu;
  *nw = vartab.nw;
  *entries = vartab.initialEntries;
  return vartab.initialNames;
}

char** vartabInitialDescriptions() { return vartab.initialDescriptions; }

void vartabFreeInitial() { freeInitialArrays(); }

// The caller frees the array but not the texts. Names come in order of registration, not in the
// double, integer, logical order of dpPosition, and slots of parameters not yet registered stay
// null.
char** vartabParameterNames() {
  const size_t n = vartab.maxCount[vtP] > 0 ? vartab.maxCount[vtP] : 1;
  char** names = static_cast<char**>(std::calloc(n, sizeof(char*)));
  if (names == nullptr) return nullptr;
  size_t k = 0;
  for (int32_t i = 1; i < vartab.next && k < n; ++i) {
    if (vartab.runVariables[i].category == rvParameter) names[k++] = vartab.runVariables[i].name;
  }
  return names;
}

char** vartabXuyNames() {
  const int32_t kinds[3] = {rvState, rvInput, rvOutput};
  const int32_t types[3] = {vtX, vtU, vtY};
  size_t n = 0;
  for (int32_t t : types) n += vartab.count[t];
  char** names = static_cast<char**>(std::calloc(n > 0 ? n : 1, sizeof(char*)));
  if (names == nullptr) return nullptr;
  size_t k = 0;
  // One pass per category groups the names as all X, then all U, then all Y, whatever order they
  // were registered in. Only the array belongs to the caller.
  for (int32_t c : kinds) {
    for (int32_t i = 1; i < vartab.next && k < n; ++i) {
      if (vartab.runVariables[i].category == c) names[k++] = vartab.runVariables[i].name;
    }
  }
  return names;
}

int32_t vartabRecordOf(int32_t type, int32_t element) {
  if (vartab.runVariables == nullptr || type < vtX || type > vtP) return -1;
  // The element counts from 0 here. One within the limit but not yet registered passes this test
  // and gives the stored -1.
  if (element < 0 || element >= vartab.maxCount[type]) return -1;
  return vartab.element[type][element];
}

int32_t vartabAliasTarget(int32_t record) {
  if (vartab.runVariables == nullptr || record < 0 || record >= vartab.next) return -1;
  const RunVariable& r = vartab.runVariables[record];
  // A zero sign means that the alias has no target. One step is enough otherwise, because the
  // element arrays hold no aliases.
  if (r.category != rvAlias || r.aliasSign == 0) return -1;
  return vartabRecordOf(r.aliasType, r.aliasElement);
}

const char* vartabStateName(int32_t i) {
  const int32_t rec = vartabRecordOf(vtX, i);
  // Rejects the -1 of an unknown element; record 0 is Time and belongs to no state.
  return rec > 0 ? vartab.runVariables[rec].name : nullptr;
}

const char* vartabInputName(int32_t i) {
  const int32_t rec = vartabRecordOf(vtU, i);
  return rec > 0 ? vartab.runVariables[rec].name : nullptr;
}

int32_t vartabInputCount() { return vartab.count[vtU]; }

char** vartabResultNames(int32_t* count) {
  *count = vartab.nResultColumns;
  return vartab.resultNames;
}

char** vartabResultColumnNames(int32_t* count) {
  const int32_t nres = vartab.nResultColumns, nvar = vartab.nResultNames;
  *count = nres;
  if (nres < 1 || !vartab.resultNames || !vartab.dataInfo) return nullptr;
  char** names = static_cast<char**>(std::calloc(static_cast<size_t>(nres), sizeof(char*)));
  if (!names) return nullptr;
  names[0] = vartab.resultNames[0];
  const int32_t* info = vartab.dataInfo;  // nvar x 4, column by column
  // The first pass takes names with a positive column, the second fills columns still unnamed from
  // negative ones. A variable stored with its own sign thus wins over a negated one, and within a
  // pass the earlier name wins.
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t k = 1; k < nvar; ++k) {
      const int32_t column = info[k + nvar];
      if (info[k] != 2) continue;
      // The sign is dropped and the count starts at 0, so 3 and -3 both give 2. Column 0 gives -1
      // and is skipped below, as is c = 0, which time already holds.
      const int32_t c = column < 0 ? -column - 1 : column - 1;  // data_2 column from 0
      if ((pass == 0) == (column < 0) || c < 1 || c >= nres || names[c]) continue;
      names[c] = vartab.resultNames[k];
    }
  }
  // The caller frees the array only. Columns that no variable claimed remain null.
  return names;
}

void vartabFind(const char* name, int32_t* type, int32_t* element) {
  *type = -1;
  *element = -1;
  for (int32_t i = 1; i < vartab.next; ++i) {
    const RunVariable& r = vartab.runVariables[i];
    // Exact comparison, and the first match wins. Aliases are passed over; vartabFindAlias is the
    // lookup that resolves them.
    if (r.category != rvAlias && r.defType >= 0 && std::strcmp(r.name, name) == 0) {
      *type = r.defType;
      *element = r.defElement;
      return;
    }
  }
}

void vartabFindAlias(const char* name, int32_t* type, int32_t* element, int32_t* sign) {
  *type = -1;
  *element = -1;
  *sign = 0;
  for (int32_t i = 1; i < vartab.next; ++i) {
    const RunVariable& r = vartab.runVariables[i];
    // Blanks are ignored here, unlike in vartabFind, so "x(1, 2)" finds "x(1,2)".
    if (!sameIgnoringBlanks(r.name, name)) continue;
    // An alias gives its target and sign instead of itself. One without a target still ends the
    // search, leaving -1, -1 and 0 as for an unknown name.
    if (r.category == rvAlias) {
      if (r.aliasSign != 0) {
        *type = r.aliasType;
        *element = r.aliasElement;
        *sign = r.aliasSign;
      }
      return;
    }
    if (r.defType >= 0) {
      *type = r.defType;
      *element = r.defElement;
      *sign = 1;
      return;
    }
  }
}
