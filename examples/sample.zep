TI: Long-term outcome of heart failure in elderly patients treated with beta-blockers
AU: WHITCOMBE_AR, OKONKWO_C, LINDQVIST_M
NA: Department of Cardiology, Northfield General Hospital
JN: JOURNAL OF CARDIAC OUTCOMES 2019 VOL.41 NO.3 PP.211-224
KP: HEART FAILURE
    BETA-BLOCKERS
    ELDERLY
ER

TI: Liver enzyme patterns after acetaminophen overdose
AU: Fairweather, T.;Nakamura, Y.
JN: Clinical Toxicology Letters
VO: 12
PY: 2021
PG: 45-50
DT- ARTICLE
KP: LIVER
ER

