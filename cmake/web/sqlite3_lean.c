/* SQLite for the web page: the amalgamation without the statements the game never sends
 * (ALTER TABLE, CREATE VIEW, CREATE TRIGGER, virtual tables, ANALYZE, REINDEX, ATTACH,
 * DETACH, VACUUM; the SQLITE_OMIT_* flags in cmake/TarvionWebDeps.cmake).
 *
 * The amalgamation's parser is generated with every statement in it, so it still calls
 * the builders of the statements left out. Here each of them refuses with an error and
 * frees what the parser handed it. The first error ends the parse (sqlite3RunParser stops
 * feeding tokens once pParse->rc is set), so a refused statement never reaches its later
 * builders: a CREATE TRIGGER stops at sqlite3BeginTrigger, before any of its steps.
 * A database whose schema holds a view, a trigger or a virtual table does not open here;
 * the game's own files have none. */

/* The trigger builders are not declared at all with SQLITE_OMIT_TRIGGER; the parser's
 * calls need their prototypes ahead of it (C11 allows the amalgamation's own typedefs to
 * repeat these). */
typedef struct sqlite3 sqlite3;
typedef struct Parse Parse;
typedef struct Token Token;
typedef struct Expr Expr;
typedef struct ExprList ExprList;
typedef struct IdList IdList;
typedef struct SrcList SrcList;
typedef struct Select Select;
typedef struct Upsert Upsert;
typedef struct TriggerStep TriggerStep;
static void sqlite3BeginTrigger(Parse*, Token*, Token*, int, int, IdList*, SrcList*, Expr*, int, int);
static void sqlite3FinishTrigger(Parse*, TriggerStep*, Token*);
static void sqlite3DropTrigger(Parse*, SrcList*, int);
static void sqlite3DeleteTriggerStep(sqlite3*, TriggerStep*);
static TriggerStep* sqlite3TriggerSelectStep(sqlite3*, Select*, const char*, const char*);
static TriggerStep* sqlite3TriggerInsertStep(Parse*, SrcList*, IdList*, Select*, unsigned char, Upsert*,
                                             const char*, const char*);
static TriggerStep* sqlite3TriggerUpdateStep(Parse*, SrcList*, SrcList*, ExprList*, Expr*, unsigned char,
                                             const char*, const char*);
static TriggerStep* sqlite3TriggerDeleteStep(Parse*, SrcList*, Expr*, const char*, const char*);

#include "sqlite3.c"

/* The parse's error, and its end: an error message alone does not stop the parser while
 * the connection suppresses errors. */
static void leanRefuse(Parse* pParse, const char* zWhat) {
  sqlite3ErrorMsg(pParse, "%s is not available in this build", zWhat);
  if (pParse->rc == SQLITE_OK) {
    pParse->nErr++;
    pParse->rc = SQLITE_ERROR;
  }
}

/* ALTER TABLE. */
SQLITE_PRIVATE void sqlite3AlterRenameTable(Parse* pParse, SrcList* pSrc, Token* pName) {
  (void)pName;
  leanRefuse(pParse, "ALTER TABLE");
  sqlite3SrcListDelete(pParse->db, pSrc);
}
SQLITE_PRIVATE void sqlite3AlterRenameColumn(Parse* pParse, SrcList* pSrc, Token* pOld, Token* pNew) {
  (void)pOld;
  (void)pNew;
  leanRefuse(pParse, "ALTER TABLE");
  sqlite3SrcListDelete(pParse->db, pSrc);
}
SQLITE_PRIVATE void sqlite3AlterDropConstraint(Parse* pParse, SrcList* pSrc, Token* pCons, Token* pCol) {
  (void)pCons;
  (void)pCol;
  leanRefuse(pParse, "ALTER TABLE");
  sqlite3SrcListDelete(pParse->db, pSrc);
}
SQLITE_PRIVATE void sqlite3AlterAddConstraint(Parse* pParse, SrcList* pSrc, Token* pFirst, Token* pName,
                                              const char* pExpr, int nExpr) {
  (void)pFirst;
  (void)pName;
  (void)pExpr;
  (void)nExpr;
  leanRefuse(pParse, "ALTER TABLE");
  sqlite3SrcListDelete(pParse->db, pSrc);
}
SQLITE_PRIVATE void sqlite3AlterSetNotNull(Parse* pParse, SrcList* pSrc, Token* pCol, Token* pFirst) {
  (void)pCol;
  (void)pFirst;
  leanRefuse(pParse, "ALTER TABLE");
  sqlite3SrcListDelete(pParse->db, pSrc);
}
SQLITE_PRIVATE void sqlite3AlterBeginAddColumn(Parse* pParse, SrcList* pSrc) {
  leanRefuse(pParse, "ALTER TABLE");
  sqlite3SrcListDelete(pParse->db, pSrc);
}
SQLITE_PRIVATE void sqlite3AlterFinishAddColumn(Parse* pParse, Token* pColDef) {
  (void)pColDef;
  leanRefuse(pParse, "ALTER TABLE");
}
SQLITE_PRIVATE void sqlite3AlterDropColumn(Parse* pParse, SrcList* pSrc, const Token* pName) {
  (void)pName;
  leanRefuse(pParse, "ALTER TABLE");
  sqlite3SrcListDelete(pParse->db, pSrc);
}

/* CREATE VIEW. */
SQLITE_PRIVATE void sqlite3CreateView(Parse* pParse, Token* pBegin, Token* pName1, Token* pName2,
                                      ExprList* pCNames, Select* pSelect, int isTemp, int noErr) {
  (void)pBegin;
  (void)pName1;
  (void)pName2;
  (void)isTemp;
  (void)noErr;
  leanRefuse(pParse, "CREATE VIEW");
  sqlite3SelectDelete(pParse->db, pSelect);
  sqlite3ExprListDelete(pParse->db, pCNames);
}

/* CREATE TRIGGER and DROP TRIGGER. No step is ever made, so there is no list to free. */
static void sqlite3BeginTrigger(Parse* pParse, Token* pName1, Token* pName2, int tr_tm, int op,
                                IdList* pColumns, SrcList* pTableName, Expr* pWhen, int isTemp, int noErr) {
  (void)pName1;
  (void)pName2;
  (void)tr_tm;
  (void)op;
  (void)isTemp;
  (void)noErr;
  leanRefuse(pParse, "CREATE TRIGGER");
  sqlite3SrcListDelete(pParse->db, pTableName);
  sqlite3IdListDelete(pParse->db, pColumns);
  sqlite3ExprDelete(pParse->db, pWhen);
}
static void sqlite3DeleteTriggerStep(sqlite3* db, TriggerStep* pStep) {
  (void)db;
  assert(pStep == 0);
  (void)pStep;
}
static void sqlite3FinishTrigger(Parse* pParse, TriggerStep* pStepList, Token* pAll) {
  (void)pAll;
  leanRefuse(pParse, "CREATE TRIGGER");
  sqlite3DeleteTriggerStep(pParse->db, pStepList);
}
static void sqlite3DropTrigger(Parse* pParse, SrcList* pName, int noErr) {
  (void)noErr;
  leanRefuse(pParse, "DROP TRIGGER");
  sqlite3SrcListDelete(pParse->db, pName);
}
static TriggerStep* sqlite3TriggerSelectStep(sqlite3* db, Select* pSelect, const char* zStart,
                                             const char* zEnd) {
  (void)zStart;
  (void)zEnd;
  sqlite3SelectDelete(db, pSelect);
  return 0;
}
static TriggerStep* sqlite3TriggerInsertStep(Parse* pParse, SrcList* pTabList, IdList* pColumn,
                                             Select* pSelect, unsigned char orconf, Upsert* pUpsert,
                                             const char* zStart, const char* zEnd) {
  (void)orconf;
  (void)zStart;
  (void)zEnd;
  leanRefuse(pParse, "CREATE TRIGGER");
  sqlite3SrcListDelete(pParse->db, pTabList);
  sqlite3IdListDelete(pParse->db, pColumn);
  sqlite3SelectDelete(pParse->db, pSelect);
  sqlite3UpsertDelete(pParse->db, pUpsert);
  return 0;
}
static TriggerStep* sqlite3TriggerUpdateStep(Parse* pParse, SrcList* pTabList, SrcList* pFrom,
                                             ExprList* pEList, Expr* pWhere, unsigned char orconf,
                                             const char* zStart, const char* zEnd) {
  (void)orconf;
  (void)zStart;
  (void)zEnd;
  leanRefuse(pParse, "CREATE TRIGGER");
  sqlite3SrcListDelete(pParse->db, pTabList);
  sqlite3SrcListDelete(pParse->db, pFrom);
  sqlite3ExprListDelete(pParse->db, pEList);
  sqlite3ExprDelete(pParse->db, pWhere);
  return 0;
}
static TriggerStep* sqlite3TriggerDeleteStep(Parse* pParse, SrcList* pTabList, Expr* pWhere,
                                             const char* zStart, const char* zEnd) {
  (void)zStart;
  (void)zEnd;
  leanRefuse(pParse, "CREATE TRIGGER");
  sqlite3SrcListDelete(pParse->db, pTabList);
  sqlite3ExprDelete(pParse->db, pWhere);
  return 0;
}

/* CREATE VIRTUAL TABLE. */
SQLITE_PRIVATE void sqlite3VtabBeginParse(Parse* pParse, Token* pName1, Token* pName2, Token* pModuleName,
                                          int ifNotExists) {
  (void)pName1;
  (void)pName2;
  (void)pModuleName;
  (void)ifNotExists;
  leanRefuse(pParse, "CREATE VIRTUAL TABLE");
}
SQLITE_PRIVATE void sqlite3VtabFinishParse(Parse* pParse, Token* pEnd) {
  (void)pEnd;
  leanRefuse(pParse, "CREATE VIRTUAL TABLE");
}
SQLITE_PRIVATE void sqlite3VtabArgInit(Parse* pParse) {
  leanRefuse(pParse, "CREATE VIRTUAL TABLE");
}
SQLITE_PRIVATE void sqlite3VtabArgExtend(Parse* pParse, Token* p) {
  (void)p;
  leanRefuse(pParse, "CREATE VIRTUAL TABLE");
}

/* ANALYZE, REINDEX, VACUUM. */
SQLITE_PRIVATE void sqlite3Analyze(Parse* pParse, Token* pName1, Token* pName2) {
  (void)pName1;
  (void)pName2;
  leanRefuse(pParse, "ANALYZE");
}
SQLITE_PRIVATE void sqlite3Reindex(Parse* pParse, Token* pName1, Token* pName2) {
  (void)pName1;
  (void)pName2;
  leanRefuse(pParse, "REINDEX");
}
SQLITE_PRIVATE void sqlite3Vacuum(Parse* pParse, Token* pNm, Expr* pInto) {
  (void)pNm;
  leanRefuse(pParse, "VACUUM");
  sqlite3ExprDelete(pParse->db, pInto);
}

/* ATTACH and DETACH. */
SQLITE_PRIVATE void sqlite3Attach(Parse* pParse, Expr* p, Expr* pDbname, Expr* pKey) {
  leanRefuse(pParse, "ATTACH");
  sqlite3ExprDelete(pParse->db, p);
  sqlite3ExprDelete(pParse->db, pDbname);
  sqlite3ExprDelete(pParse->db, pKey);
}
SQLITE_PRIVATE void sqlite3Detach(Parse* pParse, Expr* pDbname) {
  leanRefuse(pParse, "DETACH");
  sqlite3ExprDelete(pParse->db, pDbname);
}

/* Two helpers of the left-out files that the rest still uses, as SQLite has them. */
SQLITE_PRIVATE int sqlite3DbIsNamed(sqlite3* db, int iDb, const char* zName) {
  return sqlite3StrICmp(db->aDb[iDb].zDbSName, zName) == 0 ||
         (iDb == 0 && sqlite3StrICmp("main", zName) == 0);
}
SQLITE_PRIVATE void sqlite3PagerClearCache(Pager* pPager) {
  assert(MEMDB == 0 || pPager->tempFile);
  if (pPager->tempFile == 0) pager_reset(pPager);
}
