SEQUENCE: SPEELLKKAEELLKRGDPSGNPELVKKFLELAKKTG
SCORE: total_score dslf_ca_dih dslf_cs_ang dslf_ss_dih dslf_ss_dst fa_atr fa_dun fa_intra_rep fa_pair fa_rep fa_sol hbond_bb_sc hbond_lr_bb hbond_sc hbond_sr_bb omega p_aa_pp pro_close rama ref description
SCORE:    -92.801      0.000      0.000      0.000      0.000   -179.656     45.322      0.035     -6.181     20.488     95.706     -1.819    -24.325     -4.572    -39.855      2.212     -2.131     -0.050     -8.060     12.590 decoy_01.output
SCORE:   -119.722      0.000      0.000      0.000      0.000   -180.036     45.892     -0.278     -5.685     20.210     95.020     -3.245    -24.292     -4.628    -39.592      1.795     -3.073     -0.085     -7.917     12.189 decoy_02.output
SCORE:   -128.009      0.000      0.000      0.000      0.000   -179.259     45.279      1.228     -4.997     19.496     95.410     -3.382    -25.301     -4.962    -40.437      2.222     -2.503      0.587     -8.821     11.954 decoy_03.output
