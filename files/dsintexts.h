// Comment texts of the input file (text form only).
#ifndef VANTREL_FILES_DSINTEXTS_H
#define VANTREL_FILES_DSINTEXTS_H

// Declares constant texts that are defined elsewhere, as string arrays of fixed size and as single
// strings of open size. A definition that includes this header must keep the stated counts; sizeof
// cannot be applied to the open ones through it.
extern const char* const dsinExperimentComments14[7];
extern const char* const dsinExperimentComments11[6];
extern const char* const dsinMethodComments[27];
extern const char* const dsinSettingsComments14[13];
extern const char* const dsinSettingsComments11[12];
extern const char* const dsinDimComments[4];
extern const char dsinInitialExplanation[];
extern const char dsinHeadExperiment[];
extern const char dsinHeadMethod[];
extern const char dsinHeadOutput[];
extern const char dsinHeadInitialNames[];
extern const char dsinHeadDimension[];
extern const char dsinHeadParamNames[];
extern const char dsinHeadParamValues[];
extern const char dsinHeadStateNames[];
extern const char dsinHeadStateValues[];

#endif
