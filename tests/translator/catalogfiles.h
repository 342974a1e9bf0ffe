#pragma once

// Small catalogs the translator item tests load from files.

// FBlock Amp (0x0a) with Vol (0x00c) Status carrying the word Level.
inline const char s_szTolvanComCatalog[] =
    "<?xml version=\"1.0\"?>\n<FunctionCatalog><FBlock Id=\"10\" Name=\"Amp\">"
    "<Function Id=\"12\" Name=\"Vol\"><Parameters><Parameter Name=\"Level\"><DataType><TUWord/></DataType>"
    "</Parameter></Parameters><Property><Status><ParameterReference Name=\"Level\"/></Status></Property></Function>"
    "</FBlock></FunctionCatalog>\n";

// FBlock Amp (0x0a) with Data (0x00e) Status carrying the short stream Data.
inline const char s_szTolvanComStreamCatalog[] =
    "<?xml version=\"1.0\"?>\n<FunctionCatalog><FBlock Id=\"10\" Name=\"Amp\">"
    "<Function Id=\"14\" Name=\"Data\"><Parameters><Parameter Name=\"Data\"><DataType><TShortStream/></DataType>"
    "</Parameter></Parameters><Property><Status><ParameterReference Name=\"Data\"/></Status></Property></Function>"
    "</FBlock></FunctionCatalog>\n";

// Speed (0x100, standard) and Ext (0x18fef1fe, extended).
inline const char s_szCanDatabase[] = "VERSION \"\"\n\nBU_: Engine Dash\n\n"
                                      "BO_ 256 Speed: 3 Engine\n"
                                      " SG_ Value : 0|16@1+ (1,0) [0|65535] \"\" Dash\n"
                                      " SG_ Flag : 16|8@1+ (1,0) [0|255] \"\" Dash\n\n"
                                      "BO_ 2566844926 Ext: 1 Engine\n"
                                      " SG_ Counter : 0|8@1+ (1,0) [0|255] \"\" Dash\n";

// FBlock Amp (0x22) with Volume (0x0c3) Status carrying the word Vol.
inline const char s_szMostVolumeCatalog[] =
    "<?xml version=\"1.0\"?>\n<FunctionCatalog><FBlock><FBlockID>22</FBlockID><FBlockName>Amp</FBlockName>"
    "<Function><FunctionID>0C3</FunctionID><FunctionName>Volume</FunctionName><FunctionClass><Property>"
    "<PropertyDef><PropertyParam><ParamName>Vol</ParamName><PropertyParamType><TNumber><BasisDataType><TUWord/>"
    "</BasisDataType></TNumber></PropertyParamType><PropertyParamOPType><OpTypes><Status/></OpTypes>"
    "</PropertyParamOPType></PropertyParam></PropertyDef></Property></FunctionClass></Function></FBlock>"
    "</FunctionCatalog>\n";

// A script protocol whose message M (0x01: id, n) has a callback that translates
// M's own frame again and sends what it got, tagged "dup".
inline const char s_szOwnFrameScript[] = R"(
var proto = tr.createProtocol("P", "0");
var m = tr.createMessage("M", 0x01);
m.append(tr.createUint8("id"));
m.append(tr.createUint8("n"));
m.setCallback("onM");
proto.append(m);
function onM(hMessage) {
    so.sendMessage("", "again " + tr.translate("\x01\x05"), "dup");
}
)";
