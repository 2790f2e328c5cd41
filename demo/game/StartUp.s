// デモのスタートスクリプト：変数、ループ、サブルーチン、文字列命令
@@top
// 左クリック（押して離す）をクリックとして、Enter キーをキーボードのクリックとして受け取る
// （開幕の映像もクリックで飛ばせるよう、映像より先に結ぶ）
\scp,skey
\a,65537,"click","",0
\a,65549,"keyclick","",0
\scp
// 開幕の映像を流してから始める
\sub,@@Opening,self
\gvar,int,DemoDone,Total,Loops
\gvar,str,Trace,Title,Words

// 背景：タイトルの絵
\gvar,img,Bg,Chara
\gvar,eff,Fx
\gvar,cam,Cam
\gvar,counter,Endings
\gvar,int,EndCount
\scp,Bg
\l,"System\bg\title.png"
\p,0,0,0,0
\e,1

// フラッシュ：タイトルの左上に短い映画。最後のフレーム（またはボタン）が FSCommand "filmend" を送り、
// @@!filmend が受け取って映画を閉じる
\gvar,flash,Film
\gvar,str,FilmEnd
\scp,Film
\l,"title.swf"
\pp,20,20
\ss,160,120
\p
\scp

// ループ：1から10までの和、3で止まる内側ループ
\for,Loops=1,Loops<=10,Loops=Loops+1
\cal,Total=Total+Loops
\next
\gvar,int,i
\for,i=0,i<10,i=i+1
\if,i==1
\cnt
\fi
\if,i==3
\brk
\fi
\cal,Trace=Trace+i
\next

// 条件分岐
\case,Total
\ans,54
\cal,Trace=Trace+"/誤り"
\ans,55
\cal,Trace=Trace+"/正解"
\else
\cal,Trace=Trace+"/なし"
\fi

// サブルーチン：引数とローカル変数
\sub,@@Twice,self,21,"デモ"
\cal,Trace=Trace+"/"+ResultInt[0]+ResultStr[0]

// 文字列命令
\cal,Title="ゼルヴァリン　デモ"
\len,Title
\cal,Trace=Trace+"/"+ResultInt[0]
\cpy,Title,1,6
\cal,Trace=Trace+"/"+ResultStr[0]
\rep,"Hello World","world","Demo"
\cal,Trace=Trace+"/"+ResultStr[0]
\upc,"abc"
\cal,Trace=Trace+"/"+ResultStr[0]
\fmt,"%.3d",7,"-%s","ok"
\cal,Trace=Trace+"/"+ResultStr[0]
\div,",","赤,緑,青",0
\cal,Words=ResultStr[2]+ResultStr[0]
\cal,Trace=Trace+"/"+ResultInt[0]+Words

// 検索パス：pathオブジェクトに背景フォルダを足して、名前だけで絵を探す
\scp,path
\a,"System\bg"
\fexs,"title.png"
\cal,Trace=Trace+"/"+ResultStr[0]
\i

// 音楽と効果音：ループ点つきの BGM（8 秒目から 2 秒目へ戻る）と、クリックで鳴る効果音
\scp,snd[0]
\l,"Sound\bgm.ogg"
\p,1
\scp,dsnd[0]
\l,"Sound\click.wav"
// C キーでコンフィグ画面（音量、メッセージ、画面モード）
\scp,skey
\a,65603,"config","",0
// 右クリック（押して離す）でシステムメニュー（System\Menu\Layout.dat の画面）
\a,65538,"menu","",0
// W キーでクイックロードの一覧（メニューのクイックロードは、クイックセーブがひとつでもあれば押せる）
\a,65623,"quickload","",0
// F キーでフォント設定（SysStartUp.s の @@FONT）
\a,65606,"custom","@@FONT",0
// G キーでウインドウとフルスクリーンを切り替える
\a,65607,"screen","",0
// リセット直後はすべての操作がロックされている：ここで外す
\gvar,sys,SysCtl
\scp,SysCtl
\lk,0
// 設定画面の「情報」に出る、このスクリプトの版
\v,"デモ 1.0"
// クリック待ちの印：カーソルの絵は、スクリプトがクリックを待つあいだ "*OnClick" を見せる
// （文章ウィンドウの右下、ウィンドウより手前の奥行き）
\scp,csr
\l,"System\ui\wait.b"
\p,746,574,1100,0
\e,1
// セーブしたしるし：セーブやクイックセーブのあと、システムカーソルの絵が右上に二秒出る
\scp,scsr
\l,"System\ui\saved.b"
\p,564,16,1100,0
\e,1
\scp
\cal,DemoDone=1
\jmp,@@title

// タイトル：「はじめから」と「つづきから」。つづきからは、いちばん新しいセーブ
// （セーブ画面の枠、クイックセーブ、選択肢の前で書く Choice.svd）を読み込む。
// セーブがひとつもなければ「つづきから」は灰色で押せない
@@title
\gvar,btn,StartBtn,ContinueBtn
\gvar,str,Newest
\sub,@@FindNewest,self
// ボタンの絵（System\ui\wide.b）は、ふつう・マウスが乗ったとき・押したとき・押せないときの四つ。
// 文字はボタンの文章として真ん中に書く
// 二度目からは前の絵の状態（押された絵）が残っているので、ふつうの絵から始める
\scp,StartBtn
\l,"System\ui\wide.b"
\m,"*OffMouse"
\ts,0,9,240,45
\cc
\opc,"はじめから"
\ss,280,390,520,438
\p,280,390,31,0
\e,1
\scp,ContinueBtn
\l,"System\ui\wide.b"
\m,"*OffMouse"
\ts,0,9,240,45
\cc
\opc,"つづきから"
\ss,280,450,520,498
\p,280,450,31,0
\e,1
\if,Newest==""
\lk,1
\else
\lk,0
\fi
\scp
\btn
\scp,ContinueBtn
\?bc
\scp,StartBtn,ContinueBtn
\d,1
\scp
\if,ResultInt[0]==1
\scp,dat
\l,Newest
\scp
\fi
\jmp,@@scene

// いちばん新しいセーブの名前を Newest に（なければ空）。保存の日付と時刻を比べ、同じなら後に見たほう
@@FindNewest
\gvar,int,SaveNo,NewestDay,NewestTime,SaveDay,SaveTime
\gvar,str,SaveName
\cal,Newest=""
\cal,NewestDay=0
\cal,NewestTime=0
\for,SaveNo=0,SaveNo<17,SaveNo=SaveNo+1
\if,SaveNo<8
\fmt,"SaveData%d.svd",SaveNo
\else
\if,SaveNo<16
\fmt,"QuickSaveData%d.svd",SaveNo-8
\else
\cal,ResultStr[0]="Choice.svd"
\fi
\fi
\cal,SaveName=ResultStr[0]
\scp,dat
\gd,SaveName
\scp
\if,ResultInt[0]>0
\cal,SaveDay=ResultInt[0]*10000+ResultInt[1]*100+ResultInt[2]
\cal,SaveTime=ResultInt[3]*10000+ResultInt[4]*100+ResultInt[5]
\if,SaveDay>NewestDay||(SaveDay==NewestDay&&SaveTime>=NewestTime)
\cal,Newest=SaveName
\cal,NewestDay=SaveDay
\cal,NewestTime=SaveTime
\fi
\fi
\next
\ret

// 開幕の映像：デモの絵と音から作った五秒の映像（movie\opening.mpg）を画面の中央で流す。
// 0.1 秒ごとにクリックを待ち、クリックされるか映像が終わると閉じて戻る
@@Opening
\scp,show
\l,"opening.mpg"
\pp,200,150
\p
@@OpeningWait
\clk,100
\if,ResultClkInt[0]>0
\jmp,@@OpeningEnd
\fi
\?p
\if,ResultInt[0]==1
\jmp,@@OpeningWait
\fi
@@OpeningEnd
\i
\scp
\ret

// 話し手を決める：バックログに載る名前（\ac）と名札。名前が空なら名札を隠す
@@Speaker
\scp,Msg
\ac,ParamStr[0]
\scp,NameText
\cc
\if,ParamStr[0]==""
\scp,NamePlate,NameText
\d,1
\else
\t,[spd,0][s,24,24]
\opc,ParamStr[0]
\scp,NamePlate,NameText
\e,1
\fi
\scp
\ret

@@Twice
\var,int,twice
\cal,twice=ParamInt[0]*2
\cal,ResultInt[0]=twice
\cal,ResultStr[0]=ParamStr[1]
\ret

// 映画の FSCommand "filmend"：引数（"done" か "skip"）を覚えて映画を閉じる
@@!filmend
\cal,FilmEnd=ParamStr[0]
\scp,Film
\i
\ret

// リセット：最初からやり直す
@@reset
\jmp,@@top

// 場面：背景を出し、キャラクターをフェードインさせて動かし、ルール画像で次の背景へ
@@scene
\scp,Chara
\l,"System\chara\girl.png"
\p,120,180,10,0
\a,0,0
\e,1
\a,255,600
\mm,3
\p,480,180,10,900
\wait,1000
\scp,Fx
\c
\scp,Bg
\l,"System\bg\room.png"
\e,1
\scp,Fx
\fdi,1,800,"System\rule\wipe.png"
\wait,900
\jmp,@@talk

// 文章ウィンドウ：日本語の文章を一文字ずつ表示する。ページは出したときに \lg でバックログへ渡す
// （話し手と声も一緒に。セーブの見出しはバックログのいちばん新しいページなので、画面のページが載る）。
// \msg は打ち終わるまで待ち
// （クリックで残りを一度に表示）、\clk はクリックか Enter を待つ。\cc でページを消して次へ。
@@talk
\gvar,msg,Msg,NameText
\gvar,img,NamePlate
// 文章ウィンドウは余白つきの暗い板（System\ui\window.b：板の絵と、その上に文章）に書く。奥行き 1000 以上の
// オブジェクトはカメラに動かされず、いつも等倍で画面の同じ場所に描かれる
\scp,Msg
\l,"System\ui\window.b"
\ts,24,14,736,172
\p,20,420,1000,0
// 声は BGM（ストリーム 0）とぶつからないよう、ストリーム 1 で鳴らす
\sc,1
\e,1
// 話し手の名札：ウィンドウの左上に重ね、名前を真ん中に書く（@@Speaker）
\scp,NamePlate
\l,"System\ui\name.png"
\p,36,396,1001,0
\scp,NameText
\ts,0,7,180,40
\p,36,396,1002,0
\scp,Msg
// ルビの入る余白を上に空けてから書き始める
\tp,0,14
\t,ようこそ、ゼルヴァリンの世界へ。
\orb,"物語","ものがたり"
\t,はここから始まります。文字はひとつずつ現れ、行の終わりでは句読点が行頭に来ないように折り返します。
\lg
\msg
\clk
\cc
// 話し手の名前と声：\wf は声のファイルを鳴らし、文章はそれに合わせて打たれる
\sub,@@Speaker,self,"アオイ"
\scp,Msg
\wf,"Sound\voice.ogg"
\tp,0,14
\t,「はじめまして、アオイです。今日は少しだけ、わたしの一日に付き合ってくださいね」
\lg
\msg
\clk
\jmp,@@volume

// 設定の場面：スクロールバーが音楽の大きさを示し、「決める」ボタンで確定する。
// \btn はボタンが押されるまで待つ。溝は当たり判定のレイヤーを持つアニメーションなので、
// つまみをドラッグして値を変えられる。
@@volume
\gvar,bar,Slider
\gvar,btn,Ok,Garden,Library
\gvar,int,Music,Route
\sub,@@Speaker,self,""
\scp,Msg
\cc
\tp,0,14
\t,まず、音楽の大きさを決めてください。つまみを左右に動かして、「決める」を押します。
\lg
\msg
\scp,Slider
\l,"System\ui\thumb.png","System\ui\track.b",0
\mv,255
\v,160
\p,100,250,30,0
\e
// ボタン：状態ごとの絵を持つアニメーション（System\ui\ok.b）に、文字を真ん中に書く。
// 押せる範囲（\ss）は画面の座標で書く
\scp,Ok
\l,"System\ui\ok.b"
\ts,0,9,200,45
\opc,"決める"
\ss,160,360,360,408
\p,160,360,31,0
\e,1
\btn
// バーの値を BGM の音量にする（0.3 秒かけて）
\scp,Slider
\?v
\cal,Music=ResultInt[0]
\d
\scp,Ok
\d,1
\scp,snd[0]
\v,Music,300
\jmp,@@choice

// 選択肢：二つのボタンのどちらかで話が分かれる。押されたボタンは \?bc で分かる。
@@choice
\sub,@@Speaker,self,"アオイ"
\scp,Msg
\cc
\tp,0,14
\t,「さて、どこへ行きましょうか」
\lg
\msg
// 選ぶ前のこの場面をセーブする（見出しはこのページ）。タイトルの「つづきから」で戻ってこられる
\scp,dat
\s,"Choice.svd"
\scp,Garden
\l,"System\ui\garden.b"
\ts,0,12,320,48
\opc,"庭へ行く"
\ss,120,190,440,246
\p,120,190,31,0
\e,1
\scp,Library
\l,"System\ui\library.b"
\ts,0,12,320,48
\opc,"図書室へ行く"
\ss,120,280,440,336
\p,120,280,31,0
\e,1
\btn
\scp,Garden
\?bc
\cal,Route=ResultInt[0]
\scp,Garden,Library
\d,1
\if,Route==1
\jmp,@@garden
\fi
\jmp,@@library

// 分かれた先の場面：画面を取り込んでから背景を替え、ルール画像で切り替える
@@garden
\cal,Route=1
\scp,Fx
\c
\scp,Chara
\d,1
\scp,Bg
\fr,0,0,800,600,$FF8CC8E8
\scp,Fx
\fdi,1,800,"System\rule\wipe.png"
\wait,900
\sub,@@Speaker,self,""
\scp,Msg
\cc
\tp,0,14
\t,庭では花が風に揺れていました。アオイは空を見上げて、「いい天気ですね」と笑いました。
\lg
\msg
\clk
\jmp,@@ending

@@library
\cal,Route=2
\scp,Fx
\c
\scp,Bg
\fr,0,0,800,600,$FF4A3020
\scp,Fx
\fdi,1,800,"System\rule\wipe.png"
\wait,900
// カメラ：アオイのいる図書室を少し右へ寄せながら、ゆっくり近づく
\scp,Cam
\p2,420,300,106,106,3000
\sub,@@Speaker,self,""
\scp,Msg
\cc
\tp,0,14
\t,図書室は静かでした。アオイは古い本を一冊選んで、「続きはまた今度」とささやきました。
\lg
\msg
\clk
\jmp,@@ending

// 終わり：最後の一言のあと、タイトルの絵へ戻る
@@ending
\scp,Cam
\i
// ライブラリのオブジェクトで、終わりまで来た回数を数える
\scp,Endings
\add,1
\get
\cal,EndCount=ResultInt[0]
\sub,@@Speaker,self,""
\scp,Msg
\cc
\tp,0,14
\t,おわり　――　クリックでタイトルへ戻ります。
\lg
\msg
\clk
\scp,Fx
\c
\scp,Msg
\cc
\d,1
\scp,Chara
\d,1
\scp,Bg
\l,"System\bg\title.png"
\e,1
\scp,Fx
\fdi,1,800,"System\rule\wipe.png"
\wait,900
\cal,DemoDone=2
\jmp,@@title
